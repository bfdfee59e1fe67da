#pragma once

#include "engines/TextGeneration.h"

#include <QJsonObject>
#include <QString>

#include <chrono>

// Chat on the local Ollama server: one POST to "/api/chat" of "model", "messages" (the system prompt
// first), "stream" false and, when limited, "options" ("temperature",
// "num_predict"). No key.
class OllamaTextGeneration : public TextGeneration {
  public:
    OllamaTextGeneration(QString address, QString model, std::chrono::milliseconds idleTimeout);

    QCoro::Task<TextReply> generate(TextRequest request) override;
    // "message" → "content" is the answer, the one part of it; "error" the server's complaint.
    TextAnswer read(const QByteArray& body) const override;

    static QJsonObject requestBody(const QString& model, const TextRequest& request);

  private:
    QString address_; // the service, e.g. "https://api.example.com"
    QString model_;
    std::chrono::milliseconds idleTimeout_;
};
