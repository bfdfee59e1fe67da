/*
 * Puts the app's data folder under the generic XDG data location and uses Qt's temp path.
 */
#pragma once

#include "platform/Locations.h"

#include <QDir>
#include <QStandardPaths>

class XdgLocations : public Locations {
public:
    QString appSupportDir() const override {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Brindlewave");
    }
    QString tempDir() const override { return QDir::tempPath(); }
};
