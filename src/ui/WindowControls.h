#pragma once

class QWidget;

// What a top-level window asks of the window manager for its frame.
namespace WindowControls {
// A title bar with a close control only: the window moves and closes, and is
// neither minimised, maximised nor resized, and has no window menu (the Qt
// flags, and on X11 _MOTIF_WM_HINTS, which a window manager reads when it
// takes the window on). With `hideTitle` the window manager gets no title to
// draw, while windowTitle() keeps the window's name for the app. Call before
// the first show; the hints are set again at every show and title change.
void closeOnly(QWidget* window, bool hideTitle = false);
} // namespace WindowControls
