// The command dialogs' small parts.
#include "commands/qt/dialogparts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>

#include "platform/msgbox.h"
#include "services/langs.h"
#include "uibase/desktop.h"
#include "uibase/qtvalues.h"

namespace kv {

// Builds the standard controls of the command dialogs and runs the dialogs modally, or accepts
// them unshown when there is no user.
QPushButton* DialogButton(QWidget* Parent, const char* Name, const std::string& Text)
{
    auto* b = new QPushButton(Q(Text), Parent);
    b->setObjectName(Name);
    return b;
}

std::pair<QPushButton*, QPushButton*> OkCancelButtons(QDialog* Dialog, const char* OkName, const char* CancelName)
{
    QPushButton* ok = DialogButton(Dialog, OkName, LangText("Common", "Ok", "OK"));
    ok->setDefault(true);
    QPushButton* cancel = DialogButton(Dialog, CancelName, LangText("Common", "Cancel", "Cancel"));
    QObject::connect(ok, &QPushButton::clicked, Dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
    return {ok, cancel};
}

QSpinBox* SpinEdit(QWidget* Parent, int Low, int High, int Value)
{
    auto* s = new QSpinBox(Parent);
    // The range goes first: a new QSpinBox covers 0 to 99 and would cut a Value of 300 down to 99.
    s->setRange(Low, High);
    s->setValue(Value);
    return s;
}

int ExecDialog(QDialog& Dialog)
{
    if (!IsNonInteractive())
        return Desktop().ExecDialog(Dialog);
    // accept() sets the result on a dialog that was never shown as well, so callers go on with the
    // controls' initial values.
    Dialog.accept();
    return Dialog.result();
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Leading, std::initializer_list<QWidget*> Buttons)
{
    // Made without a parent; the caller has to add the row to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    for (QWidget* w : Leading)
        row->addWidget(w);
    row->addStretch();
    for (QWidget* w : Buttons)
        row->addWidget(w);
    return row;
}

}  // namespace kv
