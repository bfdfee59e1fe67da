#include "engines/OllamaTextGeneration.h"

#include "base/PeerFormats.h"
#include "base/PeerRequests.h"

namespace {
// "message" -> "content".
std::optional<QString> messageContent(const QJsonDocument& reply) {
    const QJsonValue message = reply.object().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!reply.isObject() || !message.isObject() || !content.isString()) return std::nullopt;
    return content.toString();
}
} // namespace

OllamaTextGeneration::OllamaTextGeneration(QString address, QString model,
                                           std::chrono::milliseconds idleTimeout)
    : address_(std::move(address)), model_(std::move(model)), idleTimeout_(idleTimeout) {}

QJsonObject OllamaTextGeneration::requestBody(const QString& model, const TextRequest& request) {
    // The system prompt goes first, as a message of its own.
    const QList<ChatMessage> conversation =
        QList<ChatMessage>{{QStringLiteral("system"), request.system}} + request.messages;
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messagesJson(conversation)},
        {QStringLiteral("stream"), false},
    };
    QJsonObject options;
    if (request.temperature) options.insert(QStringLiteral("temperature"), *request.temperature);
    if (request.maxTokens) options.insert(QStringLiteral("num_predict"), *request.maxTokens);
    if (!options.isEmpty()) body.insert(QStringLiteral("options"), options);
    return body;
}

QCoro::Task<TextReply> OllamaTextGeneration::generate(TextRequest request) {
    const QJsonObject body = requestBody(model_, request);
    HttpRequest::Headers noKey;
    const HttpReply reply = co_await PeerRequests::postJson(QUrl(address_ + QStringLiteral("/api/chat")),
                                                            std::move(noKey), body, idleTimeout_);
    co_return TextReply{reply.status, reply.body};
}

TextAnswer OllamaTextGeneration::read(const QByteArray& body) const {
    const QJsonDocument document = PeerFormats::parseJson(body);
    TextAnswer answer;
    answer.isObject = document.isObject();
    answer.text = messageContent(document);
    answer.strictText = answer.text;
    answer.leadingText = answer.text;
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (error.isString()) answer.errorMessage = error.toString();
    return answer;
}
