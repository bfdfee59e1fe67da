#pragma once

#include "base/PeerFormats.h"
#include "engines/Providers.h"
#include "engines/TextGeneration.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The Anthropic Messages service: one POST to "/v1/messages" with the key and
// the API version, of "model", "max_tokens" (when limited), "temperature"
// (when given), "system" and "messages".
class AnthropicTextGeneration : public TextGeneration {
  public:
    AnthropicTextGeneration(QString address, QByteArray key, QString model, HttpTimeouts timeouts);

    QCoro::Task<TextReply> generate(TextRequest request) override;
    // "content" holds the answer's parts; "error" → "message" the service's complaint.
    TextAnswer read(const QByteArray& body) const override { return readReply(body); }
    static TextAnswer readReply(const QByteArray& body);

    static QJsonObject requestBody(const QString& model, const TextRequest& request);
    static std::unique_ptr<TextGeneration> build(const EngineSetup& setup);

  private:
    QString address_; // the service, e.g. "https://api.example.com"
    QByteArray key_;
    QString model_;
    HttpTimeouts timeouts_;
};

// The reading of a reply has no I/O; it is here, with the engine, for the
// callers that read replies alone (the fuzz targets).
inline TextAnswer AnthropicTextGeneration::readReply(const QByteArray& body) {
    const QJsonDocument document = PeerFormats::parseJson(body);
    TextAnswer answer;
    answer.isObject = document.isObject();
    const QJsonObject top = document.object();
    const QJsonValue content = top.value(QStringLiteral("content"));
    const QJsonArray blocks = content.toArray();
    // The first part marked as text.
    for (const QJsonValue& block : blocks) {
        const QJsonObject o = block.toObject();
        if (o.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("text"))) continue;
        const QJsonValue text = o.value(QStringLiteral("text"));
        if (text.isString()) answer.text = text.toString();
        break;
    }
    const QJsonValue first = blocks.at(0).toObject().value(QStringLiteral("text"));
    if (content.isArray() && first.isString()) answer.leadingText = first.toString();
    // The first part's text when every part is an object.
    bool allObjects = !blocks.isEmpty();
    for (const QJsonValue& block : blocks)
        allObjects = allObjects && block.isObject();
    if (answer.isObject && allObjects && first.isString()) answer.strictText = first.toString();
    const QJsonValue message = top.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (message.isString()) answer.errorMessage = message.toString();
    return answer;
}
