#pragma once

#include "platform/Permissions.h"

#include <mutex>

// The microphone needs no grant on Linux. "Trusted for accessibility" means an
// X11 display with XInput2 >= 2.0 and XTest, which the hotkey and paste need.
class LinuxPermissions : public Permissions {
  public:
    explicit LinuxPermissions(QString notice = QString()) : notice_(std::move(notice)) {}
    MicStatus micStatus() const override { return MicStatus::Authorized; }
    void requestMicAccess(std::function<void(bool)> answer) override { answer(true); }
    // Asked of the display once, on the first call: a session's display and
    // its extensions stay what they are while it runs, and the menu-bar window
    // asks on every refresh.
    bool accessibilityTrusted() const override;
    static bool x11InputAvailable();
    QString sessionNotice() const override { return notice_; }
    // In a Wayland session (XDG_SESSION_TYPE "wayland" or WAYLAND_DISPLAY set)
    // the X11 key watch and synthetic keys reach XWayland's windows alone, or
    // nothing without an X11 display: what the user is told. Empty elsewhere.
    static QString sessionNoticeFor(const QString& sessionType, const QString& waylandDisplay,
                                    bool x11Display);

  private:
    mutable std::once_flag decided_;
    mutable bool trusted_ = false;
    QString notice_;
};
