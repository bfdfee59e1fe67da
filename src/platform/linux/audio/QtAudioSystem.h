#pragma once

#include "platform/AudioSystem.h"

// The module's maker: Qt Multimedia for sounds and capture, libpulse for the output volume.
class QtAudioSystem : public AudioSystem {
  public:
    std::unique_ptr<SoundPlayer> makeSoundPlayer() override;
    std::unique_ptr<OutputVolume> makeOutputVolume(const QByteArray& server, LogFunction log) override;
    std::unique_ptr<AudioInput> makeAudioInput() override;
};
