// The canvas pop-up menu of the main window.
#include "commands/qt/popupmenuqt.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "shell/actions.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// ConfigDir has to end with a path separator, since the file name is appended to it directly.
std::string PopupFile() { return ConfigDir + "popup.ini"; }

}  // namespace

TCanvasPopup::TCanvasPopup(TFormMain& Form) : QObject(&Form), form_(Form)
{
    // GetCanvasPopup finds the object by this name, so the two strings must stay the same.
    setObjectName("CanvasPopup");
    PopupMenu = new QMenu(&Form);
    PopupMenu->setObjectName("PopupMenu");
    Model.LoadFromFile(PopupFile());
    BuildMenu();
    // A right click on an image window's caption opens the menu in place of the window's own.
    connect(Form.GetMdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* Sub) {
        // The signal comes at every activation, with null when no window is active; the property
        // keeps a window from being set up twice.
        if (Sub && !Sub->property("CanvasPopupFilter").toBool()) {
            Sub->setProperty("CanvasPopupFilter", true);
            Sub->installEventFilter(this);
        }
    });
}

TCanvasPopup::~TCanvasPopup()
{
    // With an empty folder the path would be a bare file name and land in the working directory.
    if (ConfigDir.empty())
        return;
    try {
        Model.SaveToFile(PopupFile());
    } catch (const Exception&) {
        // A config folder that cannot be written loses the menu's changes, as the settings do.
    }
}

// Turns the flat item list into a menu with one level of sub-menus: a heading's ChildCount claims
// the items right after it. With a count of 2, the next two items go into the sub-menu and the
// third is back at the top.
void TCanvasPopup::BuildMenu()
{
    for (QAction* a : PopupMenu->actions()) {
        PopupMenu->removeAction(a);
        // Only separators, disabled texts and proxies belong to the menu; the form's shared
        // actions are just taken out and must survive.
        if (a->parent() == PopupMenu)
            delete a;
    }
    for (QMenu* m : PopupMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        delete m;
    QMenu* target = PopupMenu;
    int run = 0;
    for (const TPopupMenuData& d : Model.Items) {
        // Chosen before the countdown, so that the last child still goes into the sub-menu.
        // Separators and skipped items use up a place too.
        QMenu* into = run > 0 ? target : PopupMenu;
        const bool inRun = run > 0;
        if (inRun && --run == 0)
            target = PopupMenu;
        if (d.Action < 0 && d.Caption == "-") {
            into->addSeparator();
            continue;
        }
        const std::string text = Model.DisplayText(d);
        if (d.Action < 0) {
            // A heading inside a run opens no further sub-menu and becomes a disabled entry.
            if (!inRun && d.ChildCount > 0) {
                target = into->addMenu(Q(text));
                run = d.ChildCount;
            } else {
                into->addAction(Q(text))->setEnabled(false);
            }
            continue;
        }
        QAction* real = size_t(d.Action) < form_.Actions.size() ? form_.Actions[size_t(d.Action)] : nullptr;
        if (!real)
            continue;
        if (d.Caption.empty() || Q(text) == real->text()) {
            into->addAction(real);
        } else {
            // Its own caption: an entry that runs the command and follows its state.
            auto* proxy = new QAction(Q(text), into);
            proxy->setObjectName(real->objectName());
            connect(proxy, &QAction::triggered, real, [real] { real->trigger(); });
            auto follow = [proxy, real] {
                proxy->setEnabled(real->isEnabled());
                // Comes before setChecked, which has no effect on an action that is not checkable.
                proxy->setCheckable(real->isCheckable());
                proxy->setChecked(real->isChecked());
                proxy->setIcon(real->icon());
            };
            follow();
            // With the proxy as context, the connection ends when a rebuild deletes it.
            connect(real, &QAction::changed, proxy, follow);
            into->addAction(proxy);
        }
    }
}

void TCanvasPopup::Popup()
{
    form_.UpdateActions();
    PopupMenu->popup(QCursor::pos());
}

bool TCanvasPopup::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::ContextMenu) {
        auto* sub = qobject_cast<QMdiSubWindow*>(Watched);
        const auto* e = static_cast<QContextMenuEvent*>(Event);
        // The caption: above the window's contents.
        if (sub && sub->widget() && e->pos().y() < sub->widget()->geometry().top()) {
            form_.UpdateActions();
            PopupMenu->popup(e->globalPos());
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

// A repeated call returns the existing object and leaves the handler as it is.
TCanvasPopup& InstallCanvasPopup(TFormMain& Form)
{
    if (TCanvasPopup* p = GetCanvasPopup(Form))
        return *p;
    auto* popup = new TCanvasPopup(Form);
    Form.SetActionHandler("actViewPopup", [popup](QAction&) { popup->Popup(); });
    return *popup;
}

TCanvasPopup* GetCanvasPopup(TFormMain& Form)
{
    return Form.findChild<TCanvasPopup*>("CanvasPopup", Qt::FindDirectChildrenOnly);
}

}  // namespace kv
