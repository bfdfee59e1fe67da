#pragma once

#include "platform/Notifier.h"

// No notifications here: they are dropped.
class UnavailableNotifier : public Notifier {
  public:
    void notify(const QString&, const QString&) override {}
};
