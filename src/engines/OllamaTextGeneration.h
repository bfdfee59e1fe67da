#pragma once

#include "base/PeerFormats.h"
#include "engines/Providers.h"
#include "engines/TextGeneration.h"

#include <QJsonObject>
#include <QString>

// Chat on the local Ollama server: one POST to "/api/chat" of "model", "messages" (the system prompt
// first), "stream" false and, when limited, "options" ("temperature",
// "num_predict"). No key.
class OllamaTextGeneration : public TextGeneration {
  public:
    OllamaTextGeneration(QString address, QString model, HttpTimeouts timeouts);

    QCoro::Task<TextReply> generate(TextRequest request) override;
    // "message" → "content" is the answer, the one part of it; "error" the server's complaint.
    TextAnswer read(const QByteArray& body) const override { return readReply(body); }
    static TextAnswer readReply(const QByteArray& body);

    static QJsonObject requestBody(const QString& model, const TextRequest& request);
    // No key; a request has the timeouts of the setup.
    static std::unique_ptr<TextGeneration> build(const EngineSetup& setup);

  private:
    QString address_; // the service, e.g. "https://api.example.com"
    QString model_;
    HttpTimeouts timeouts_;
};

// The reading of a reply has no I/O; it is here, with the engine, for the
// callers that read replies alone (the fuzz targets).
inline TextAnswer OllamaTextGeneration::readReply(const QByteArray& body) {
    const QJsonDocument document = PeerFormats::parseJson(body);
    TextAnswer answer;
    answer.isObject = document.isObject();
    const QJsonValue message = document.object().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (answer.isObject && message.isObject() && content.isString()) answer.text = content.toString();
    answer.strictText = answer.text;
    answer.leadingText = answer.text;
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (error.isString()) answer.errorMessage = error.toString();
    return answer;
}
