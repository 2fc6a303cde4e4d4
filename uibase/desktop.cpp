// Qt's desktop behind the windows' one desktop interface, and the interface in use.
#include "uibase/desktop.h"

#include <utility>

#include <QCursor>
#include <QDialog>
#include <QDesktopServices>
#include <QDrag>
#include <QUrl>

namespace kv {

int TDesktop::ExecDialog(QDialog& Dialog) { return Dialog.exec(); }

QPoint TDesktop::CursorPos() { return QCursor::pos(); }

Qt::DropAction TDesktop::ExecDrag(QDrag& Drag) { return Drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction); }

bool TDesktop::OpenUrl(const QUrl& Url) { return QDesktopServices::openUrl(Url); }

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
