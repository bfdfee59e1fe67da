#include "platform/linux/QtSoundPlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

QtSoundPlayer::~QtSoundPlayer() { qDeleteAll(effects_); }

void QtSoundPlayer::play(const QString& name) {
    QSoundEffect* effect = effects_.value(name);
    if (!effect) {
        const QString path = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(path)) return; // unknown name: nothing plays
        effect = new QSoundEffect();
        effect->setSource(QUrl(QStringLiteral("qrc") + path));
        effects_.insert(name, effect);
    }
    effect->play();
}
