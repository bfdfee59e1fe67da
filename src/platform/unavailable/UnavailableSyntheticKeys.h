#pragma once

#include "platform/SyntheticKeys.h"

// No synthetic keys here: the text stays in the clipboard.
class UnavailableSyntheticKeys : public SyntheticKeys {
  public:
    bool typePasteShortcut(PasteShortcut) override { return false; }
};
