#pragma once

#include <QString>

// The app's desktop entry (~/.local/share/applications/brindlewave.desktop),
// which declares the brindlewave:// scheme, and its registration as that
// scheme's handler.
namespace DesktopEntry {
QString path();
QString contents(const QString& executable);
// Writes the entry when it differs and makes it the scheme's default handler.
bool registerUrlScheme(const QString& executable);
} // namespace DesktopEntry
