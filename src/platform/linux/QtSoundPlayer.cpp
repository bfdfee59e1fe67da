#include "platform/linux/QtSoundPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>

QtSoundPlayer::~QtSoundPlayer() {
    for (const QPointer<QSoundEffect>& effect : std::as_const(effects_))
        delete effect.data();
}

void QtSoundPlayer::play(const QString& name) {
    QSoundEffect* effect = effects_.value(name);
    if (!effect) {
        const QString path = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(path)) return; // unknown name: nothing plays
        // Owned by the application object, so the effects go before the
        // multimedia backend does at exit; this player may outlive both.
        effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl(QStringLiteral("qrc") + path));
        effects_.insert(name, effect);
    }
    effect->play();
}
