// What the windows ask of the desktop, behind one interface a test stands in for: running a
// modal dialog, the cursor's screen position, running a drag and handing an address or a file
// to the desktop's opener. The default is Qt's own.
#pragma once

#include <QPoint>
#include <Qt>

class QDialog;
class QDrag;
class QUrl;

namespace kv {

class TDesktop {
public:
    virtual ~TDesktop() = default;
    // Shows Dialog modally and gives its result (QDialog::Accepted for OK).
    virtual int ExecDialog(QDialog& Dialog);
    // The cursor's position on the screen.
    virtual QPoint CursorPos();
    // Runs Drag to its end, copying or moving (copying unless the target asks to move); the
    // action the target took.
    virtual Qt::DropAction ExecDrag(QDrag& Drag);
    // Opens a web address or a local file with the desktop's opener; false when it refused.
    virtual bool OpenUrl(const QUrl& Url);
};

// The desktop in use: Qt's unless SetDesktop gave another.
TDesktop& Desktop();
// Puts Desktop in use (null: Qt's again); returns the one set before (null for Qt's).
TDesktop* SetDesktop(TDesktop* Desktop);

}  // namespace kv
