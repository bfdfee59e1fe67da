#pragma once

#include "platform/KeystrokeFallback.h"

// Ctrl+V through the xdotool program (Endpoints::xdotool), waiting at most a few seconds.
class XdotoolKeystroke : public KeystrokeFallback {
  public:
    bool typePasteShortcut() override;
    static constexpr int timeoutMs = 3000;
};
