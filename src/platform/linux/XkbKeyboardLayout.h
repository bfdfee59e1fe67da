#pragma once

#include "platform/KeyboardLayout.h"

// The layout the X server has now, read with libxkbcommon-x11 on the
// application's own xcb connection (which Qt's xcb plugin already reads it
// with). Outside the xcb platform (offscreen, Wayland) it reads nothing.
// Main thread only.
class XkbKeyboardLayout : public KeyboardLayout {
  public:
    QString baseText(int x11KeyCode) const override;
};
