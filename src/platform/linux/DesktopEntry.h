#pragma once

#include <QString>

// The app's desktop entry (~/.local/share/applications/brindlewave.desktop):
// its menu entry, which also declares the brindlewave:// scheme; its
// registration as that scheme's handler; and the icon it names. An install
// (cmake --install) writes the same entry for the installed binary.
namespace DesktopEntry {
QString path();
// The entry for this binary, from the one template in the resources; empty
// when the resources are not there.
QString contents(const QString& executable);
// Writes the entry and the icon when they differ and makes the entry the
// scheme's default handler, unless the user's mimeapps.list already names it
// so and the entry was current.
bool registerUrlScheme(const QString& executable);
// Whether $XDG_CONFIG_HOME/mimeapps.list names brindlewave.desktop first as the scheme's default.
bool isDefaultHandler();
// ~/.local/share/icons/hicolor/scalable/apps/brindlewave.svg, the icon the
// entries, the autostart file and the notifications name.
QString iconPath();
// Writes the icon there when it differs; false when it could not.
bool installIcon();
} // namespace DesktopEntry
