// What the document asks of the user interface: message boxes. The image window's library
// may put its own in place; the default goes through the program's one message-box interface
// (platform/msgbox.h), which answers without a user where there is none.
#pragma once

#include <string>

namespace kv {

class TDocumentUI {
public:
    virtual ~TDocumentUI() = default;
    // An information box with the product caption, owned by the application window.
    virtual void ShowInformation(const std::string& Text);
};

// The services in use: the default unless SetDocumentUI gave others.
TDocumentUI& DocumentUI();
// Puts UI in use (null: the default again); returns the one set before (null for the default).
TDocumentUI* SetDocumentUI(TDocumentUI* UI);

}  // namespace kv
