#pragma once

// The keys that paste the clipboard: Ctrl+V, or Ctrl+Shift+V in terminal emulators.
enum class PasteShortcut { ControlV, ControlShiftV };

// Typing the paste shortcut for the user.
class SyntheticKeys {
  public:
    virtual ~SyntheticKeys() = default;
    // Sends the shortcut alone: other held modifiers are let go around it and
    // pressed again afterwards. False when the events could not be made or sent.
    virtual bool typePasteShortcut(PasteShortcut shortcut) = 0;
};
