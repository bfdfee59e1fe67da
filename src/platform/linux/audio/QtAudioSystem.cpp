/*
 * Builds the module's three audio services: Qt Multimedia for sound playback and capture, and
 * libpulse for the output volume. Each call returns a new object that the caller owns.
 */
#include "platform/linux/audio/QtAudioSystem.h"

#include "platform/linux/audio/PulseOutputVolume.h"
#include "platform/linux/audio/QtAudioInput.h"
#include "platform/linux/audio/QtSoundPlayer.h"

std::unique_ptr<SoundPlayer> QtAudioSystem::makeSoundPlayer() {
    return std::make_unique<QtSoundPlayer>();
}

std::unique_ptr<OutputVolume> QtAudioSystem::makeOutputVolume(const QByteArray& server, LogFunction log) {
    return std::make_unique<PulseOutputVolume>(server, log);
}

std::unique_ptr<AudioInput> QtAudioSystem::makeAudioInput() {
    return std::make_unique<QtAudioInput>();
}
