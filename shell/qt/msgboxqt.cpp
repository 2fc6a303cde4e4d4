// The message boxes and questions as Qt dialogs.
#include "shell/qt/msgboxqt.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/msgbox.h"

namespace kv {

namespace {

// Shows message box requests as modal Qt dialogs. Show turns the request's type and button bits
// into their Qt counterparts, waits for the answer and maps it back to an mr result, while this
// function does the opposite mapping for the default button. InstallQtMessageBoxes must run before
// requests can reach these dialogs.
QMessageBox::StandardButton ButtonOf(int Result)
{
    switch (Result) {
    case mrOk: return QMessageBox::Ok;
    case mrCancel: return QMessageBox::Cancel;
    case mrYes: return QMessageBox::Yes;
    case mrNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

class TQtMessageBoxes : public TMessageBoxes {
public:
    int Show(const TMessageBoxRequest& R) override
    {
        QMessageBox::Icon icon = QMessageBox::Information;
        switch (R.Type) {
        case TMsgDlgType::Warning: icon = QMessageBox::Warning; break;
        case TMsgDlgType::Error: icon = QMessageBox::Critical; break;
        case TMsgDlgType::Confirmation: icon = QMessageBox::Question; break;
        case TMsgDlgType::Information: break;
        }
        QMessageBox::StandardButtons buttons;
        if (R.Buttons & mbOK)
            buttons |= QMessageBox::Ok;
        if (R.Buttons & mbYes)
            buttons |= QMessageBox::Yes;
        if (R.Buttons & mbNo)
            buttons |= QMessageBox::No;
        if (R.Buttons & mbCancel)
            buttons |= QMessageBox::Cancel;
        QMessageBox box(icon, QString::fromStdString(R.Caption), QString::fromStdString(R.Text), buttons,
                        QApplication::activeWindow());
        box.setDefaultButton(ButtonOf(R.Default));
        switch (box.exec()) {
        case QMessageBox::Ok: return mrOk;
        case QMessageBox::Yes: return mrYes;
        case QMessageBox::No: return mrNo;
        case QMessageBox::Cancel: return mrCancel;
        // An answer that is none of the four buttons counts as Cancel if that was offered,
        // otherwise as the request's default.
        default: return (R.Buttons & mbCancel) ? mrCancel : R.Default;
        }
    }
};

}  // namespace

void InstallQtMessageBoxes()
{
    // Only the address is handed over, so the object is static and outlives this call.
    static TQtMessageBoxes boxes;
    SetMessageBoxes(&boxes);
}

}  // namespace kv
