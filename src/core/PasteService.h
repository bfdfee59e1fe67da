#pragma once

#include <QString>

// Puts a dictation's text at the cursor of the application in front: the
// text goes on the clipboard, then Ctrl+V is typed for the user (synthetic
// keys, else the keystroke program); when both fail a notification says the
// text waits on the clipboard. Main thread; blocks about 50 ms.
namespace PasteService {
void paste(const QString& text);
} // namespace PasteService
