#pragma once

#include "platform/LoginItem.h"

// Launch at login through ~/.config/autostart/brindlewave.desktop.
class XdgLoginItem : public LoginItem {
  public:
    // executable: absolute path written into Exec=.
    explicit XdgLoginItem(QString executable);
    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString* error) override;
    static QString autostartPath();

  private:
    QString executable_;
};
