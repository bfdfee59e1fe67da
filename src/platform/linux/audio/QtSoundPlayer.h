#pragma once

#include "platform/SoundPlayer.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QSoundEffect;

// Our four short sounds, shipped as WAV resources, played with QSoundEffect.
class QtSoundPlayer : public SoundPlayer {
  public:
    ~QtSoundPlayer() override;
    void play(const QString& name) override;

  private:
    QHash<QString, QPointer<QSoundEffect>> effects_;
};
