// The menus of the layer and frame panels: the panel buttons that pop them up, the layer
// window's menu with its three lock sub-menus, the frame window's menu, the layer list's row
// menu, the windows' bar entries, and the thumbnails renewed after a stroke.
#include <QAction>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include "commands/panelevents.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "editor/toolhost.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

// The three lock families: all frames (positive Tags), the current frame (negative Tags) and
// the layers of the current one's name, each in the order not locked, locked, transparent.
struct TLockFamily {
    const char* Menu;
    const char* Caption;
    const char* Actions[3];
};
constexpr TLockFamily LockFamilies[3] = {
    {"MenuLockAllFrames", "Lock Layers in All Frames",
     {"actLayerAllLayerLockNot", "actLayerAllLayerLockAll", "actLayerAllLayerLockTrans"}},
    {"MenuLockCurrentFrame", "Lock Layers in Current Frame",
     {"actLayerAllFrameLockNot", "actLayerAllFrameLockAll", "actLayerAllFrameLockTrans"}},
    {"MenuLockSameName", "Lock Layers with Same Name",
     {"actLayerSameLockNot", "actLayerSameLock", "actLayerSameLockTrans"}},
};
constexpr int SameNameFamily = 2;

// The lock family an action belongs to; -1 for any other action.
int LockFamilyOf(const QAction* Action)
{
    const QString name = Action->objectName();
    for (int f = 0; f < 3; ++f)
        for (const char* a : LockFamilies[f].Actions)
            if (name == a)
                return f;
    return -1;
}

void AddLockMenu(TFormMain& Form, QMenu& Parent, int Family)
{
    const TLockFamily& f = LockFamilies[Family];
    QMenu* m = Parent.addMenu(QString::fromUtf8(f.Caption));
    m->setObjectName(f.Menu);
    for (const char* a : f.Actions)
        if (QAction* action = Form.FindAction(a))
            m->addAction(action);
}

// The bar entries of tool window Window (0 layer, 1 frame): "Dockable" while it floats,
// "Lock" while it is docked, "Auto hide" while it floats.
void AddBarEntries(TFormMain& Form, QMenu& Menu, int Window)
{
    if (QDockWidget* d = Form.ToolWindows[size_t(Window)]; d && Form.Bars)
        GetDockBars(Form).AddBarEntries(Menu, d);
}

}  // namespace

void TMainPanels::BuildMenus()
{
    // The layer window's menu: the Layer menu's commands in its order, each lock family
    // gathered into its sub-menu where its first command stands.
    PopupLayers = new QMenu(&Form);
    PopupLayers->setObjectName("PopupLayers");
    bool placed[3] = {false, false, false};
    if (auto* layerMenu = Form.findChild<QMenu*>("MenuLayer")) {
        for (QAction* a : layerMenu->actions()) {
            const int family = LockFamilyOf(a);
            if (family < 0) {
                PopupLayers->addAction(a);
            } else if (!placed[family]) {
                placed[family] = true;
                AddLockMenu(Form, *PopupLayers, family);
            }
        }
    }
    for (int f = 0; f < 3; ++f)
        if (!placed[f])
            AddLockMenu(Form, *PopupLayers, f);
    AddBarEntries(Form, *PopupLayers, 0);

    // The frame window's menu: the Frame menu's commands.
    PopupFrame = new QMenu(&Form);
    PopupFrame->setObjectName("PopupFrame");
    if (auto* frameMenu = Form.findChild<QMenu*>("MenuFrame"))
        PopupFrame->addActions(frameMenu->actions());
    AddBarEntries(Form, *PopupFrame, 1);

    // The row menu: what acts on the clicked row's layer.
    PopupLayer = new QMenu(&Form);
    PopupLayer->setObjectName("PopupLayer");
    const char* const rowCommands[] = {"actLayerProp",       "actLayerPropAll", nullptr,          "actLayerDupli",
                                       "actLayerDel",        "actLayerCombineDown", nullptr,      "actLayerMoveUp",
                                       "actLayerMoveDown",   nullptr,           "actLayerShowName"};
    for (const char* name : rowCommands) {
        if (!name)
            PopupLayer->addSeparator();
        else if (QAction* a = Form.FindAction(name))
            PopupLayer->addAction(a);
    }
    AddLockMenu(Form, *PopupLayer, SameNameFamily);
    connect(PopupLayer, &QMenu::aboutToShow, this, [this] { Form.UpdateActions(); });
    LayerListBox->RClickMenu = PopupLayer;

    // The panel buttons: each pops its window's menu up below itself.
    QMenu* menus[2] = {PopupLayers, PopupFrame};
    auto makeButton = [this, &menus](const char* Name, int Window) {
        auto* b = new QToolButton;
        b->setObjectName(Name);
        b->setText(QString::fromStdString(LangText("Common", "Edit")));
        QMenu* menu = menus[Window];
        connect(b, &QToolButton::clicked, this, [this, b, menu, Window] {
            MenuPopup(*menu, Window);
            Form.PopupBelowButton(b, menu);
        });
        return b;
    };
    BtnLayerEdit = makeButton("BtnLayerEdit", 0);
    btnFrameEdit = makeButton("btnFrameEdit", 1);

    // The windows' own menus open on a right click anywhere in them but on a layer row.
    for (int w = 0; w < 2; ++w) {
        QDockWidget* d = Form.ToolWindows[size_t(w)];
        if (!d)
            continue;
        d->setContextMenuPolicy(Qt::CustomContextMenu);
        QMenu* menu = menus[w];
        connect(d, &QWidget::customContextMenuRequested, this, [this, d, menu, w](const QPoint& At) {
            MenuPopup(*menu, w);
            menu->popup(d->mapToGlobal(At));
        });
    }
    LayerListBox->installEventFilter(this);
}

bool TMainPanels::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == LayerListBox && Event->type() == QEvent::ContextMenu) {
        const QPoint at = static_cast<QContextMenuEvent*>(Event)->pos();
        if (LayerListBox->Model.RowAt(at.x(), at.y()) >= 0) {
            Event->accept();
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

// Before a window's menu opens: the image window's guide lines and brush outline go when the
// mouse left its view, the commands' states are renewed and the bar entries set.
void TMainPanels::MenuPopup(QMenu& Menu, int Window)
{
    if (TFormEdit* e = GetEdit()) {
        const int tool = GetToolHost().GetCurrentTool();
        e->RefreshCursorPreview(tool == ToolPen || tool == ToolColorReplacer);
    }
    Form.UpdateActions();
    if (QDockWidget* d = Form.ToolWindows[size_t(Window)]; d && Form.Bars)
        GetDockBars(Form).RefreshBarEntries(Menu, d);
}

// ---- Thumbnails after a stroke ----------------------------------------------------------------

void TMainPanels::UpdateLayerThumbnails(bool All)
{
    TFormEdit* e = GetEdit();
    if (!e || !e->Document || IsLayerRefreshLocked())
        return;
    TFastLayerList* s = e->GetCurrentLayers();
    if (!s || e->Document->IndexOfLayerList(s) < 0)
        return;
    TMvLayerListBoxModel& m = LayerListBox->Model;
    const int active = m.GetActiveIndex();
    for (int i = 0; i < m.GetCount(); ++i) {
        if (!All && i != active)
            continue;
        const TCustomLayer* layer = s->GetRealLayer(i);
        if (!layer || !layer->GetSurface() || layer->GetSurface()->GetEmpty())
            continue;
        TMvLayerBtn* r = m.GetButton(i);
        DrawLayerThumbnail(*layer, r->GetThumbnail());
        r->RepaintThumbnail();
    }
    // The frame's cell is painted again, and only when it is in view.
    if (const TMvFrameBtn* cell = FrameListBox->Model.GetButton(e->Life.RememberedFrame)) {
        const TRect r = cell->GetRect();
        FrameListBox->GetPanel()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
    }
}

void TMainPanels::LayersChanged(TFormEdit& Edit, const TFastLayerList& Stack, bool All)
{
    if (&Edit == GetEdit() && Edit.GetCurrentLayers() == &Stack)
        UpdateLayerThumbnails(All);
}

void TMainPanels::InstallThumbnailHook(TFormEdit& Edit)
{
    if (!Edit.ToolInput || Edit.property("PanelThumbnailHook").toBool())
        return;
    Edit.setProperty("PanelThumbnailHook", true);
    std::function<void()>& hook = Edit.ToolInput->Hooks.LayerChanged;
    QPointer<TFormEdit> edit(&Edit);
    QPointer<TMainPanels> panels(this);
    hook = [previous = hook, edit, panels] {
        if (previous)
            previous();
        // Only the window the panels show has its rows there.
        if (panels && edit && panels->GetEdit() == edit)
            panels->UpdateLayerThumbnails(false);
    };
}

}  // namespace kv
