#pragma once

#include "platform/Permissions.h"

// The microphone needs no grant on Linux; without keyboard access nothing is
// trusted for accessibility.
class UnavailablePermissions : public Permissions {
  public:
    explicit UnavailablePermissions(QString notice = QString()) : notice_(std::move(notice)) {}
    MicStatus micStatus() const override { return MicStatus::Authorized; }
    void requestMicAccess(std::function<void(bool)> answer) override { answer(true); }
    bool accessibilityTrusted() const override { return false; }
    QString sessionNotice() const override { return notice_; }

  private:
    QString notice_;
};
