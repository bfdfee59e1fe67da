#pragma once

#include "platform/SyntheticKeys.h"

// A second way to type the paste shortcut, through an outside program, used
// when synthetic keys are not available. Blocks for a bounded time.
class KeystrokeFallback {
  public:
    virtual ~KeystrokeFallback() = default;
    // True when the program ran and reported success.
    virtual bool typePasteShortcut(PasteShortcut shortcut) = 0;
};
