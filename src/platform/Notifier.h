#pragma once

#include <QString>

// Desktop notifications, shown at once; failures are ignored.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& body) = 0;
};
