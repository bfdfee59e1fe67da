/*
 * Gives every engine a default file transcription: the file is read whole, named after itself and
 * passed to the engine's own transcribe.
 */
#include "engines/SpeechToText.h"

#include "base/SystemError.h"

#include <QFile>
#include <QFileInfo>

QCoro::Task<QString> SpeechToText::transcribeFile(QString path, std::optional<QString> language) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(
            SystemError::Kind::File,
            QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    // The generic content type is sent because the file's format is never inspected here.
    SpeechAudio audio{file.readAll(), QFileInfo(path).fileName().toUtf8(), "application/octet-stream"};
    co_return co_await transcribe(std::move(audio), std::move(language));
}
