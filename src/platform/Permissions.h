#pragma once

#include <QString>

#include <functional>

// Microphone authorisation and "trusted for accessibility" (X11 with XInput2 and XTest).
class Permissions {
  public:
    enum class MicStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    virtual ~Permissions() = default;
    virtual MicStatus micStatus() const = 0;
    // Asks the system; the answer may come on any thread.
    virtual void requestMicAccess(std::function<void(bool granted)> answer) = 0;
    virtual bool accessibilityTrusted() const = 0;
    // One sentence for the user where the hotkey and the paste reach only part
    // of the session (a Wayland session); empty where they reach every window.
    virtual QString sessionNotice() const { return QString(); }
};
