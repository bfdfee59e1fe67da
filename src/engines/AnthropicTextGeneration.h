#pragma once

#include "engines/TextGeneration.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>

// The Anthropic Messages service: one POST to "/v1/messages" with the key and
// the API version, of "model", "max_tokens" (when limited), "temperature"
// (when given), "system" and "messages".
class AnthropicTextGeneration : public TextGeneration {
  public:
    AnthropicTextGeneration(QString address, QByteArray key, QString model,
                            std::chrono::milliseconds idleTimeout);

    QCoro::Task<TextReply> generate(TextRequest request) override;
    // "content" holds the answer's parts; "error" → "message" the service's complaint.
    TextAnswer read(const QByteArray& body) const override;

    static QJsonObject requestBody(const QString& model, const TextRequest& request);

  private:
    QString address_; // the service, e.g. "https://api.example.com"
    QByteArray key_;
    QString model_;
    std::chrono::milliseconds idleTimeout_;
};
