#pragma once

#include "platform/KeyEventSource.h"

// No keyboard watch here: the app runs without a hotkey.
class UnavailableKeyEventSource : public KeyEventSource {
  public:
    bool start(Mode, int, Handler) override { return false; }
    void stop() override {}
    bool setGrabbedKey(int) override { return false; }
    bool shiftHeld() const override { return false; }
};
