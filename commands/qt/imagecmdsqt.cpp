// The Image and All Frames commands of the main window.
#include "commands/qt/imagecmdsqt.h"

#include <QAction>

#include "commands/qt/drawstateqt.h"
#include "commands/qt/guarded.h"
#include "commands/qt/panelevents.h"
#include "editor/qt/edits.h"
#include "shell/qt/formmain.h"

namespace kv {

// Connects the image commands to the main window. InstallImageCommands ties action names to
// command functions; a triggered action goes through RunOnActiveWindow, which builds a
// TEditImageHost for the active window and runs the command under Guarded. Through that host the
// command reaches the view, the panels, the colours and other actions. Colours come as int64_t
// with negative values for none, which this method turns into 0, as it does when there is no draw
// state.
uint32_t TEditImageHost::GetSecondColor() const
{
    const TMainDrawState* d = DrawStateOf(form_);
    const int64_t c = d ? d->GetSecondColor() : -1;
    return c < 0 ? 0 : uint32_t(c);
}

void TEditImageHost::RefreshView() { edit_.RefreshView(); }

void TEditImageHost::RefreshAllFrames(bool Palette, bool Resized)
{
    {
        // The lock covers just the invalidation and ends with the block, before the panels and the
        // view are refreshed.
        TRefreshLock lock(edit_);
        edit_.Document->InvalidateAll();
    }
    if (Palette)
        if (TMainDrawState* d = DrawStateOf(form_))
            d->UpdatePaletteBox(false);
    RefreshPanelThumbnails(form_, edit_);
    if (Resized) {
        edit_.ScrollBoxResize();
        edit_.Life.SetFileName(edit_.Life.FileName);
        // Goes through the action so that its own handler does the fitting, and is skipped while
        // the action is disabled.
        if (QAction* a = form_.FindAction("actWinFit"); a && a->isEnabled())
            a->trigger();
    }
    edit_.RefreshView();
}

void TEditImageHost::SetProgress(int Percent) { form_.SetProgress(Percent); }

void TEditImageHost::SelectAll()
{
    if (QAction* a = form_.FindAction("actEditSelAll"))
        a->trigger();
}

void TEditImageHost::SetWindowColors(int64_t First, int64_t Second)
{
    if (TMainDrawState* d = DrawStateOf(form_)) {
        d->SetFirstColor(First);
        d->SetSecondColor(Second);
    }
}

void TEditImageHost::ToggleAntialias()
{
    if (QAction* a = form_.FindAction("actToolAnti"); a && a->isEnabled())
        a->trigger();
}

void RunOnActiveWindow(TFormMain& Form, const std::function<void(const TCommandContext&, TImageCommandHost&)>& Command)
{
    // The window is looked up when the action is triggered, not at installation; with no window or
    // document the command is silently skipped.
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->Document)
        return;
    // The host lives on the stack for this one run, so a command must not keep a reference to it.
    TEditImageHost host(Form, *e);
    Guarded([&] { Command(Form.Context, host); });
    // Guarded swallows the errors it shows, so the thumbnails are refreshed even after a command
    // that failed part way.
    RefreshPanelThumbnails(Form, *e);
}

void InstallImageCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    auto add = [form](const char* Name, std::function<void(const TCommandContext&, TImageCommandHost&)> Command) {
        // The handler outlives this function, so it keeps copies of the pointer and of Command;
        // the form must outlive its handlers.
        form->SetActionHandler(Name, [form, Command](QAction&) { RunOnActiveWindow(*form, Command); });
    };
    add("actImgFlipH", [](const TCommandContext& C, TImageCommandHost& H) { FlipLayer(C, H, true); });
    add("actImgFlipV", [](const TCommandContext& C, TImageCommandHost& H) { FlipLayer(C, H, false); });
    add("actImgRotate90", [](const TCommandContext& C, TImageCommandHost& H) { RotateLayer90(C, H); });
    add("actColNega", [](const TCommandContext& C, TImageCommandHost& H) { NegateLayer(C, H); });
    add("actColGray", [](const TCommandContext& C, TImageCommandHost& H) { GrayscaleLayer(C, H); });
    add("actImgCountColors", [](const TCommandContext& C, TImageCommandHost&) { ShowColorsUsed(C); });
    add("actFormatFlipH", [](const TCommandContext& C, TImageCommandHost& H) { FlipAllFrames(C, H, true); });
    add("actFormatFlipV", [](const TCommandContext& C, TImageCommandHost& H) { FlipAllFrames(C, H, false); });
    add("actFormatNega", [](const TCommandContext& C, TImageCommandHost& H) { NegateAllFrames(C, H); });
    add("actFormatGray", [](const TCommandContext& C, TImageCommandHost& H) { GrayscaleAllFrames(C, H); });
}

}  // namespace kv
