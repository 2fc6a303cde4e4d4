// A recorder of the document model's status and progress reports for the tests: while it
// lives, it is the installed TDocumentReports.
#pragma once

#include <string>
#include <vector>

#include "document/dochost.h"

namespace kvtest {

class TRecordingReports : public kv::TDocumentReports {
public:
    TRecordingReports() : previous_(kv::SetDocumentReports(this)) {}
    ~TRecordingReports() override { kv::SetDocumentReports(previous_); }
    TRecordingReports(const TRecordingReports&) = delete;
    TRecordingReports& operator=(const TRecordingReports&) = delete;

    void DocumentStatus(kv::TFrameList*, const std::string& Text) override { Log.push_back("status " + Text); }
    void DocumentProgress(kv::TFrameList*, int Percent) override
    {
        Log.push_back("progress " + std::to_string(Percent));
    }
    void LayerProgress(int Percent) override { Layer.push_back(Percent); }

    std::vector<std::string> Log;  // "status TEXT" and "progress N", in order
    std::vector<int> Layer;        // the layer operations' percentages, in order

private:
    kv::TDocumentReports* previous_;
};

}  // namespace kvtest
