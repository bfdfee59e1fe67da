#pragma once

#include "engines/SpeechToText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// The Groq transcription service: one multipart upload per call, with a fresh
// boundary. A status other than 200 fails with EngineError (Refused).
class GroqSpeechToText : public SpeechToText {
  public:
    GroqSpeechToText(QString address, QByteArray key, QString model, std::chrono::milliseconds idleTimeout);

    QCoro::Task<QString> transcribe(SpeechAudio audio, std::optional<QString> language) override;

    // The upload body in three parts (head, the audio as given, tail), so the
    // audio is sent without being copied into one buffer.
    static QList<QByteArray> requestParts(const QByteArray& boundary, const SpeechAudio& audio,
                                          const QString& model, const std::optional<QString>& language);
    // The same body in one buffer.
    static QByteArray requestBody(const QByteArray& boundary, const SpeechAudio& audio, const QString& model,
                                  const std::optional<QString>& language);

  private:
    QString address_; // the service, e.g. "https://api.example.com"
    QByteArray key_;
    QString model_;
    std::chrono::milliseconds idleTimeout_;
};
