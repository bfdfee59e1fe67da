#pragma once

#include "platform/LoginItem.h"

// No way to launch at login here.
class UnavailableLoginItem : public LoginItem {
  public:
    bool isEnabled() const override { return false; }
    bool setEnabled(bool, QString* error) override {
        if (error) *error = QStringLiteral("launch at login is not available on this desktop");
        return false;
    }
};
