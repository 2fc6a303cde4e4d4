// Qt's desktop behind the windows' one desktop interface, and the interface in use.
#include "uibase/desktop.h"

#include <utility>

#include <QCursor>
#include <QDialog>
#include <QDrag>

namespace kv {

int TDesktop::ExecDialog(QDialog& Dialog) { return Dialog.exec(); }

QPoint TDesktop::CursorPos() { return QCursor::pos(); }

Qt::DropAction TDesktop::ExecDrag(QDrag& Drag) { return Drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction); }

namespace {

TDesktop qtDesktop;
TDesktop* current = nullptr;

}  // namespace

TDesktop& Desktop() { return current ? *current : qtDesktop; }

TDesktop* SetDesktop(TDesktop* Desktop)
{
    return std::exchange(current, Desktop);
}

}  // namespace kv
