#pragma once

#include "platform/Locations.h"

#include <QDir>
#include <QStandardPaths>

// The app's folders as Qt finds them (~/.local/share/Brindlewave and the
// system's temporary folder): the same on every desktop.
class StandardLocations : public Locations {
  public:
    QString appSupportDir() const override {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Brindlewave");
    }
    QString tempDir() const override { return QDir::tempPath(); }
};
