#pragma once

#include <QString>

// The app's desktop entry (~/.local/share/applications/brindlewave.desktop),
// which declares the brindlewave:// scheme, and its registration as that
// scheme's handler.
namespace DesktopEntry {
QString path();
QString contents(const QString& executable);
// Writes the entry when it differs and makes it the scheme's default handler,
// unless the user's mimeapps.list already names it so and the entry was current.
bool registerUrlScheme(const QString& executable);
// Whether $XDG_CONFIG_HOME/mimeapps.list names brindlewave.desktop first as the scheme's default.
bool isDefaultHandler();
} // namespace DesktopEntry
