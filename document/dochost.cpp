// The document model's installed host interfaces and the default reports.
#include "document/dochost.h"

#include <utility>

namespace kv {

namespace {

TDocumentReports silentReports;
TDocumentReports* reports = nullptr;
// Zero-initialised before any start-up code runs, so that a loader installed while another
// file starts stays installed.
TImageFileLoader* loader = nullptr;

}  // namespace

TDocumentReports& DocumentReports() { return reports ? *reports : silentReports; }

TDocumentReports* SetDocumentReports(TDocumentReports* Reports)
{
    return std::exchange(reports, Reports);
}

TImageFileLoader* GetImageFileLoader() { return loader; }

TImageFileLoader* SetImageFileLoader(TImageFileLoader* Loader)
{
    return std::exchange(loader, Loader);
}

}  // namespace kv
