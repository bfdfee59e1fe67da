#include "engines/GroqSpeechToText.h"

#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "engines/EngineError.h"

#include <QUuid>

namespace {
std::optional<QByteArray> languageCode(const std::optional<QString>& language) {
    const auto code = SpeechToText::givenLanguage(language);
    return code ? std::optional<QByteArray>(code->toUtf8()) : std::nullopt;
}
} // namespace

GroqSpeechToText::GroqSpeechToText(QString address, QByteArray key, QString model,
                                   std::chrono::milliseconds idleTimeout)
    : address_(std::move(address)), key_(std::move(key)), model_(std::move(model)),
      idleTimeout_(idleTimeout) {}

QList<QByteArray> GroqSpeechToText::requestParts(const QByteArray& boundary, const SpeechAudio& audio,
                                                 const QString& model,
                                                 const std::optional<QString>& language) {
    return PeerFormats::multipartParts(boundary, audio.bytes, audio.fileName, audio.contentType,
                                       model.toUtf8(), languageCode(language));
}

QByteArray GroqSpeechToText::requestBody(const QByteArray& boundary, const SpeechAudio& audio,
                                         const QString& model, const std::optional<QString>& language) {
    return PeerFormats::multipartBody(boundary, audio.bytes, audio.fileName, audio.contentType,
                                      model.toUtf8(), languageCode(language));
}

QCoro::Task<QString> GroqSpeechToText::transcribe(SpeechAudio audio, std::optional<QString> language) {
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    // The audio goes out as it is, between the form's head and tail: never copied whole.
    QList<QByteArray> parts = requestParts(boundary, audio, model_, language);
    audio.bytes = QByteArray();
    const HttpReply reply =
        co_await PeerRequests::groqTranscription(address_, key_, boundary, std::move(parts), idleTimeout_);
    if (reply.status != 200) throw EngineError::refused(QStringLiteral("Groq"), reply.status, reply.body);
    co_return PeerFormats::groqText(reply.body);
}
