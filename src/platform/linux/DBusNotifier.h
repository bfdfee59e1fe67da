#pragma once

#include "platform/Notifier.h"

// org.freedesktop.Notifications.Notify on the session bus, with the app's icon
// and desktop entry (both installed by DesktopEntry); the reply is not awaited.
class DBusNotifier : public Notifier {
  public:
    void notify(const QString& title, const QString& body) override;
};
