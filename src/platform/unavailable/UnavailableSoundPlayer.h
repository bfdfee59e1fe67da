/*
 * A sound player whose play accepts any name and does nothing.
 */
#pragma once

#include "platform/SoundPlayer.h"

// No sounds here.
class UnavailableSoundPlayer : public SoundPlayer {
  public:
    void play(const QString&) override {}
};
