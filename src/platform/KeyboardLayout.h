#pragma once

#include <QString>

// What the keyboard layout in use types at a key, for naming keys the way
// the user sees them.
class KeyboardLayout {
  public:
    virtual ~KeyboardLayout() = default;
    // The text of the X11 key code pressed alone (its base level), in the
    // layout group now active; empty for a key that types none (F-keys,
    // arrows, dead keys) or when the layout can't be read.
    virtual QString baseText(int x11KeyCode) const = 0;
};
