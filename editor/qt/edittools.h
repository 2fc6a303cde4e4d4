// The image window's tool input on its widgets: the paint box's and the scroll box's mouse
// events and the window's keys handed to the Qt-free TToolInput, and its hooks answered by the
// window (refreshes, zoom, cursors, guides, focus).
#pragma once

#include <QCursor>

class QEvent;
class QObject;

namespace kv {

class TFormEdit;
class TScreenCursors;

// Gives the window's tool input its hooks and starts following the keys; called once by the
// window's constructor.
void ConnectToolInput(TFormEdit& Edit);
// Hands a mouse event of the paint box or of the scroll box's margin to the tool input; true
// when it was taken.
bool ToolInputEvent(TFormEdit& Edit, QObject* Watched, QEvent* Event);
// Esc of the main window: the connected line's or the spline's last vertex goes.
void CancelLastVertex(TFormEdit& Edit);
// The vertices go (the main window's lists were rebuilt).
void ClearVertices(TFormEdit& Edit);
// The screen cursors 5 to 19 (the tools' pictures), kept by the main window; others are the
// toolkit's own shapes.
void SetToolCursorTable(const TScreenCursors* Table);
QCursor CursorShape(int Cursor);

}  // namespace kv
