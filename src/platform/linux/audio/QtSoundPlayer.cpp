#include "platform/linux/audio/QtSoundPlayer.h"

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
        // Gone when the app quits, while its event loop can still tidy up
        // after them, and at the latest with the application object: this
        // player lives on into static destruction, after the audio backend.
        effect = new QSoundEffect(QCoreApplication::instance());
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, effect,
                         [effect] { delete effect; });
        effect->setSource(QUrl(QStringLiteral("qrc") + path));
        effects_.insert(name, effect);
    }
    effect->play();
}
