#pragma once

// Typing the paste shortcut (Ctrl+V) for the user.
class SyntheticKeys {
  public:
    virtual ~SyntheticKeys() = default;
    // Sends Control+V alone: other held modifiers are let go around it and
    // pressed again afterwards. False when the events could not be made or sent.
    virtual bool typePasteShortcut() = 0;
};
