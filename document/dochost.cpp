// The document model's installed host interfaces and the default reports.
#include "document/dochost.h"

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
    TDocumentReports* previous = reports;
    reports = Reports;
    return previous;
}

TImageFileLoader* GetImageFileLoader() { return loader; }

TImageFileLoader* SetImageFileLoader(TImageFileLoader* Loader)
{
    TImageFileLoader* previous = loader;
    loader = Loader;
    return previous;
}

}  // namespace kv
