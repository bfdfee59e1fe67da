#pragma once

#include "platform/KeyboardLayout.h"

// No layout to read here: keys are named by their US place.
class UnavailableKeyboardLayout : public KeyboardLayout {
  public:
    QString baseText(int) const override { return QString(); }
};
