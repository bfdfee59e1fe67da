#pragma once

#include "platform/AudioSystem.h"
#include "platform/SoundPlayer.h"
#include "platform/linux/AudioModule.h"

// The audio module's sound player, loaded at the first sound. Without the
// module nothing plays.
class ModuleSoundPlayer : public SoundPlayer {
  public:
    explicit ModuleSoundPlayer(QString module = QString::fromLatin1(AudioSystem::moduleName))
        : player_(std::move(module), [](AudioSystem& s) { return s.makeSoundPlayer(); }) {}
    void play(const QString& name) override {
        if (SoundPlayer* player = player_.get()) player->play(name);
    }

  private:
    AudioModule::Part<SoundPlayer> player_;
};
