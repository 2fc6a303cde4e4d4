// The platform's screen grab: the whole screen or the rectangle of the active window copied
// into a surface of 24 or 32 bits per pixel.
#pragma once

namespace kv {

class TDIBSurface;

// Copies the primary screen (ActiveWindow: only the rectangle of the window that has the
// keyboard focus, of any program on X, else of this program's active window) into Out at Depth (24 or 32; 32 keeps a fourth byte of
// 255). False when no screen can be read.
bool GrabScreen(TDIBSurface& Out, bool ActiveWindow, int Depth);
// The primary screen's colour depth; 0 without a screen.
int ScreenColorDepth();

}  // namespace kv
