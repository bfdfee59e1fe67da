#pragma once

#include "base/Utf8.h"
#include "engines/Providers.h"
#include "engines/SpeechToText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// The Groq transcription service: one multipart upload per call to
// "/openai/v1/audio/transcriptions" with the bearer key and a fresh boundary.
// A status other than 200 fails with EngineError (Refused).
class GroqSpeechToText : public SpeechToText {
  public:
    GroqSpeechToText(QString address, QByteArray key, QString model, HttpTimeouts timeouts);

    QCoro::Task<QString> transcribe(SpeechAudio audio, std::optional<QString> language) override;

    // The upload's body, as sent (there in parts, so the audio is never copied).
    static QByteArray requestBody(const QByteArray& boundary, const SpeechAudio& audio, const QString& model,
                                  const std::optional<QString>& language);
    // A reply of status 200 ("response_format" text): the body as UTF-8,
    // trimmed; "" when it is not UTF-8.
    static QString readText(const QByteArray& body) {
        return Utf8::decode(body).value_or(QString()).trimmed();
    }
    static std::unique_ptr<SpeechToText> build(const EngineSetup& setup);
    // The time an upload of `bytes` may take in all: two minutes and the time
    // its bytes take at a slow line's 16 KB a second, at most `limit` (the
    // half hour a piece of 24 MB may need). A short recording is not held
    // for the time a large one may take.
    static std::chrono::milliseconds uploadTimeLimit(qsizetype bytes, std::chrono::milliseconds limit);

  private:
    QString address_; // the service, e.g. "https://api.example.com"
    QByteArray key_;
    QString model_;
    HttpTimeouts timeouts_;
};
