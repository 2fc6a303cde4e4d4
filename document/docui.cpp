// The user-interface services of the document and their headless default.
#include "document/docui.h"

#include "platform/msgbox.h"

namespace kv {

void TDocumentUI::ShowInformation(const std::string& Text) { kv::ShowInformation(Text, "Korvelle"); }

namespace {

TDocumentUI headless;
TDocumentUI* current = nullptr;

}  // namespace

TDocumentUI& DocumentUI() { return current ? *current : headless; }

TDocumentUI* SetDocumentUI(TDocumentUI* UI)
{
    TDocumentUI* previous = current;
    current = UI;
    return previous;
}

}  // namespace kv
