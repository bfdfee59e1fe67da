#pragma once

#include <QString>

// Launch at login.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Returns false and fills error on failure.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
};
