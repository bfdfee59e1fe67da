#pragma once

class QScreen;

namespace FocusedScreen {
// The screen the user works on, where a panel of ours opens: that of our own
// focused window, else the one under the pointer (X11 does not cheaply tell
// where another program's focused window is; the pointer is on the screen the
// user works on), else the primary screen. Null only without any screen.
QScreen* find();
} // namespace FocusedScreen
