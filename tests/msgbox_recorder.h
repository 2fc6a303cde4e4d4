// A recorder of message boxes for the tests: while it lives, every box of the program is
// recorded instead of shown (or answered on stderr) and answered with Answers in turn, then
// with Answer.
#pragma once

#include <string>
#include <vector>

#include "platform/msgbox.h"

namespace kvtest {

class TRecordingBoxes : public kv::TMessageBoxes {
public:
    TRecordingBoxes() : previous_(kv::SetMessageBoxes(this)), nonInteractive_(kv::IsNonInteractive())
    {
        kv::SetNonInteractive(false);
    }
    ~TRecordingBoxes() override
    {
        kv::SetMessageBoxes(previous_);
        kv::SetNonInteractive(nonInteractive_);
    }
    TRecordingBoxes(const TRecordingBoxes&) = delete;
    TRecordingBoxes& operator=(const TRecordingBoxes&) = delete;

    int Show(const kv::TMessageBoxRequest& R) override
    {
        Shown.push_back(R);
        Texts.push_back(R.Text);
        Lines.push_back(R.Caption + ": " + R.Text);
        return Shown.size() <= Answers.size() ? Answers[Shown.size() - 1] : Answer;
    }
    void Clear()
    {
        Shown.clear();
        Texts.clear();
        Lines.clear();
    }

    std::vector<kv::TMessageBoxRequest> Shown;
    std::vector<std::string> Texts;  // the text of each box, in order
    std::vector<std::string> Lines;  // "Caption: Text" of each box, in order
    // The answers to the first boxes in turn, then Answer to every further one.
    std::vector<int> Answers;
    int Answer = kv::mrOk;

private:
    kv::TMessageBoxes* previous_;
    bool nonInteractive_;
};

}  // namespace kvtest
