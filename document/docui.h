// What the document asks of the user interface: message boxes. The image window's library
// puts its own in place; the default answers without a user, as a program without windows
// must (messages are dropped, which is the answer of a box that only has OK).
#pragma once

#include <string>

namespace kv {

class TDocumentUI {
public:
    virtual ~TDocumentUI() = default;
    // An information box with the product caption, owned by the application window.
    virtual void ShowInformation(const std::string& Text) { (void)Text; }
};

// The services in use: the default unless SetDocumentUI gave others.
TDocumentUI& DocumentUI();
// Puts UI in use (null: the default again); returns the one set before (null for the default).
TDocumentUI* SetDocumentUI(TDocumentUI* UI);

}  // namespace kv
