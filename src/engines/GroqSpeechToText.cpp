/*
 * Sends recorded audio to Groq's transcription endpoint as a multipart form and returns the
 * plain-text transcript. formParts builds the form once: requestBody joins it into one buffer,
 * while transcribe hands the parts to Http::sendParts. The upload's total time limit grows with
 * the audio's size, capped by the setup's limit, and any status other than 200 is thrown as a
 * Refused EngineError.
 */
#include "engines/GroqSpeechToText.h"

#include "base/Http.h"
#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "engines/EngineError.h"

#include <QUuid>

#include <algorithm>

namespace {
// The form: the file, "model", "response_format" (plain text) and, when
// given, "language".
QList<QByteArray> formParts(const QByteArray& boundary, const SpeechAudio& audio, const QString& model,
                            const std::optional<QString>& language) {
    QList<PeerFormats::FormField> fields{{"model", model.toUtf8()}, {"response_format", "text"}};
    // The language field is added only when givenLanguage yields a code; otherwise the form has no
    // such field.
    if (const auto code = SpeechToText::givenLanguage(language)) fields.append({"language", code->toUtf8()});
    return PeerFormats::multipartParts(boundary, "file", audio.bytes, audio.fileName, audio.contentType,
                                       fields);
}
} // namespace

GroqSpeechToText::GroqSpeechToText(QString address, QByteArray key, QString model, HttpTimeouts timeouts)
    : address_(std::move(address)), key_(std::move(key)), model_(std::move(model)), timeouts_(timeouts) {}

QByteArray GroqSpeechToText::requestBody(const QByteArray& boundary, const SpeechAudio& audio,
                                         const QString& model, const std::optional<QString>& language) {
    return PeerFormats::joined(formParts(boundary, audio, model, language));
}

std::unique_ptr<SpeechToText> GroqSpeechToText::build(const EngineSetup& setup) {
    return std::make_unique<GroqSpeechToText>(setup.address, setup.key, setup.model, setup.timeouts);
}

std::chrono::milliseconds GroqSpeechToText::uploadTimeLimit(qsizetype bytes,
                                                            std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds least{120000};
    // The size divided by 16 bytes per ms is added to two minutes, with integer division
    // truncating. For example, 1,048,576 bytes gives 65,536 ms, so 185,536 ms in all, unless
    // `limit` is lower.
    constexpr qsizetype bytesPerMs = 16; // a slow line's 16 KB a second
    return std::min(limit, least + std::chrono::milliseconds(bytes / bytesPerMs));
}

QCoro::Task<QString> GroqSpeechToText::transcribe(SpeechAudio audio, std::optional<QString> language) {
    // A fresh upper-case UUID per call serves as the boundary, so each upload has its own.
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    // The audio goes out as it is, between the form's head and tail: never copied whole.
    QList<QByteArray> parts = formParts(boundary, audio, model_, language);
    // The size is read here, before audio.bytes is cleared on the next line; the idle timeout is
    // kept from the setup unchanged.
    const HttpTimeouts timeouts(timeouts_.idle, uploadTimeLimit(audio.bytes.size(), timeouts_.total));
    // Drops this coroutine frame's own reference to the audio before the long upload is awaited.
    audio.bytes = QByteArray();
    HttpRequest request(
        QUrl(address_ + QStringLiteral("/openai/v1/audio/transcriptions")),
        {{"Authorization", "Bearer " + key_}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
    const HttpReply reply = co_await Http::sendParts(std::move(request), "POST", std::move(parts), timeouts,
                                                     PeerRequests::jsonReplyLimit);
    // Only 200 counts as success; any other status carries its body into the error.
    if (reply.status != 200) throw EngineError::refused(QStringLiteral("Groq"), reply.status, reply.body);
    co_return readText(reply.body);
}
