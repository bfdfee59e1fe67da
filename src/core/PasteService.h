#pragma once

#include "platform/SyntheticKeys.h"

#include <QString>

#include <optional>

// Puts a dictation's text at the cursor of the application in front: the
// text goes on the clipboard, then the paste shortcut is typed for the user
// (synthetic keys, else the keystroke program); when both fail a notification
// says the text waits on the clipboard and which keys paste it. Terminal
// emulators paste with Ctrl+Shift+V; those without a clipboard paste key
// (xterm, urxvt) get no keys, the text also as the primary selection, and the
// notification. Main thread; blocks about 50 ms.
namespace PasteService {
void paste(const QString& text);
// The shortcut that pastes the clipboard in the application with this id, as
// the workspace reports it; none for a terminal that has no such key.
std::optional<PasteShortcut> shortcutFor(const QString& applicationId);
} // namespace PasteService
