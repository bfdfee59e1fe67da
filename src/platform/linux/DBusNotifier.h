#pragma once

#include "platform/Notifier.h"

// org.freedesktop.Notifications.Notify on the session bus; the reply is not awaited.
class DBusNotifier : public Notifier {
  public:
    void notify(const QString& title, const QString& body) override;
};
