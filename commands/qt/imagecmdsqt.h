// The main window's handlers of the Image and All Frames commands built on the image command
// pipeline (commands/imagecmds.h), and the window refresh they ask for.
#pragma once

#include <functional>

#include "commands/imagecmds.h"

namespace kv {

class TFormEdit;
class TFormMain;

// The image command host of the active image window: the drawing state's second colour, the
// window's view, every frame's refresh, the status bar's progress.
class TEditImageHost : public TImageCommandHost {
public:
    TEditImageHost(TFormMain& Form, TFormEdit& Edit) : form_(Form), edit_(Edit) {}
    uint32_t GetSecondColor() const override;
    void RefreshView() override;
    void RefreshAllFrames(bool Palette, bool Resized) override;
    void SetProgress(int Percent) override;
    void SelectAll() override;
    void SetWindowColors(int64_t First, int64_t Second) override;
    void ToggleAntialias() override;

private:
    TFormMain& form_;
    TFormEdit& edit_;
};

// Runs Command on the active image window with its host (nothing without one); a raised error
// is shown, and the panels' thumbnails follow.
void RunOnActiveWindow(TFormMain& Form, const std::function<void(const TCommandContext&, TImageCommandHost&)>& Command);

// Installs the handlers of flip, rotate by 90, negative and greyscale (Image and All Frames).
void InstallImageCommands(TFormMain& Form);

}  // namespace kv
