#pragma once

#include "platform/KeystrokeFallback.h"

// No second way to type the shortcut here either.
class UnavailableKeystrokeFallback : public KeystrokeFallback {
  public:
    bool typePasteShortcut(PasteShortcut) override { return false; }
};
