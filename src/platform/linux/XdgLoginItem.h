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
    // An enabled entry that starts another binary (a build folder, an earlier
    // install) is pointed at this one; every other line stays as the desktop's
    // settings left it. False when the file could not be rewritten.
    bool followExecutable();

  private:
    QString executable_;
};
