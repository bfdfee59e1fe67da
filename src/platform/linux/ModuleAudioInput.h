#pragma once

#include "platform/AudioInput.h"
#include "platform/AudioSystem.h"
#include "platform/linux/AudioModule.h"

// The capture devices of the audio module (Qt Multimedia), loaded at the
// first device list or capture. Without the module there is no input.
class ModuleAudioInput : public AudioInput {
  public:
    explicit ModuleAudioInput(QString module = QString::fromLatin1(AudioSystem::moduleName))
        : input_(std::move(module), [](AudioSystem& s) { return s.makeAudioInput(); }) {}
    QList<Device> inputs() override {
        AudioInput* input = input_.get();
        return input ? input->inputs() : QList<Device>();
    }
    std::optional<Device> defaultInput() override {
        AudioInput* input = input_.get();
        return input ? input->defaultInput() : std::nullopt;
    }
    std::unique_ptr<Capture> open(const QString& deviceId, const AudioFormat& wanted) override {
        AudioInput* input = input_.get();
        return input ? input->open(deviceId, wanted) : nullptr;
    }
    QString unavailableReason() override {
        return input_.get() ? QString() : QStringLiteral("the audio module could not be loaded");
    }

  private:
    AudioModule::Part<AudioInput> input_;
};
