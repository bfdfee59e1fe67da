#pragma once

#include <QString>
#include <QtGlobal>

// Points HOME and the XDG config, data and cache folders into `home`, so the
// settings, the app-support folder and the desktop files a run writes stay
// there. Call it before QApplication.
inline void usePrivateHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
}
