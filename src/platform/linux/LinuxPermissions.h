#pragma once

#include "platform/Permissions.h"

// The microphone needs no grant on Linux. "Trusted for accessibility" means an
// X11 display with XInput2 >= 2.0 and XTest, which the hotkey and paste need.
class LinuxPermissions : public Permissions {
public:
    MicStatus micStatus() const override { return MicStatus::Authorized; }
    void requestMicAccess(std::function<void(bool)> answer) override { answer(true); }
    bool accessibilityTrusted() const override;
    static bool x11InputAvailable();
};
