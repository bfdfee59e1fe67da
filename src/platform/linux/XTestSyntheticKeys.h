#pragma once

#include "platform/SyntheticKeys.h"

#include <QByteArray>

// The paste shortcut through XTest. Held Shift, Alt and Super keys are
// released around it and pressed again, so the shortcut arrives alone. The keys are
// sent inside an X11SelfInjection window.
class XTestSyntheticKeys : public SyntheticKeys {
  public:
    // An empty display name means $DISPLAY.
    explicit XTestSyntheticKeys(QByteArray displayName = {}) : displayName_(std::move(displayName)) {}
    bool typePasteShortcut(PasteShortcut shortcut) override;

  private:
    QByteArray displayName_;
};
