#pragma once

#include "platform/AudioInput.h"
#include "platform/ModuleRoot.h"
#include "platform/OutputVolume.h"
#include "platform/SoundPlayer.h"

#include <QByteArray>
#include <QString>

#include <memory>

// What the audio module (libaudio.so, the sound server and Qt Multimedia)
// hands out through its root object: a maker of the audio parts of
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

    // The module's file is lib<moduleName>.so.
    static constexpr const char* moduleName = "audio";
};

using AudioSystemModule = ModuleRoot<AudioSystem>;
#define BRINDLEWAVE_AUDIO_SYSTEM_IID "org.brindlewave.AudioSystem/1"
Q_DECLARE_INTERFACE(AudioSystemModule, BRINDLEWAVE_AUDIO_SYSTEM_IID)
