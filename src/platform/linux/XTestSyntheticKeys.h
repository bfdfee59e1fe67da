#pragma once

#include "platform/SyntheticKeys.h"

#include <QByteArray>

// Ctrl+V through XTest. Held Shift, Alt and Super keys are released around it
// and pressed again, so the shortcut arrives as Control+V alone. The keys are
// sent inside an X11SelfInjection window.
class XTestSyntheticKeys : public SyntheticKeys {
  public:
    // An empty display name means $DISPLAY.
    explicit XTestSyntheticKeys(QByteArray displayName = {}) : displayName_(std::move(displayName)) {}
    bool typePasteShortcut() override;

  private:
    QByteArray displayName_;
};
