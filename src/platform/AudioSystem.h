#pragma once

#include "platform/AudioInput.h"
#include "platform/OutputVolume.h"
#include "platform/SoundPlayer.h"

#include <QByteArray>
#include <QString>

#include <memory>

// What the audio module (modules/libaudio.so, the sound server and Qt
// Multimedia) hands out through its one entry: a maker of the audio parts of
// the platform. The app loads it at the first sound, volume change, capture
// or device list, so an idle app carries none of those libraries.
class AudioSystem {
  public:
    // A line for the app's log.
    using LogFunction = void (*)(const QString& line);

    virtual ~AudioSystem() = default;
    virtual std::unique_ptr<SoundPlayer> makeSoundPlayer() = 0;
    // An empty server means the default one.
    virtual std::unique_ptr<OutputVolume> makeOutputVolume(const QByteArray& server, LogFunction log) = 0;
    virtual std::unique_ptr<AudioInput> makeAudioInput() = 0;

    // The module's entry: extern "C" AudioSystem* brindlewave_audio_system(),
    // an object that lives as long as the process.
    static constexpr const char* moduleName = "audio";
    static constexpr const char* entry = "brindlewave_audio_system";
    using Entry = AudioSystem* (*)();
};
