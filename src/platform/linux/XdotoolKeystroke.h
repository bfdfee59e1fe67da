#pragma once

#include "platform/KeystrokeFallback.h"

// The paste shortcut through the xdotool program (Endpoints::xdotool), waiting a bounded
// time. The program runs inside an X11SelfInjection window: its keys are ours.
class XdotoolKeystroke : public KeystrokeFallback {
  public:
    explicit XdotoolKeystroke(int timeoutMs = 3000) : timeoutMs_(timeoutMs) {}
    bool typePasteShortcut(PasteShortcut shortcut) override;

  private:
    int timeoutMs_;
};
