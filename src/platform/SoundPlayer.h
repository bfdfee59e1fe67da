#pragma once

#include <QString>

// Plays one of the app's named sounds ("Tink", "Pop", "Glass", "Basso") without waiting.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& name) = 0;
};
