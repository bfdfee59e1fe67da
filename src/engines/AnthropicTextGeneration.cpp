#include "engines/AnthropicTextGeneration.h"

#include "base/PeerFormats.h"
#include "base/PeerRequests.h"

AnthropicTextGeneration::AnthropicTextGeneration(QString address, QByteArray key, QString model,
                                                 std::chrono::milliseconds idleTimeout)
    : address_(std::move(address)), key_(std::move(key)), model_(std::move(model)),
      idleTimeout_(idleTimeout) {}

QJsonObject AnthropicTextGeneration::requestBody(const QString& model, const TextRequest& request) {
    QJsonArray messages;
    for (const ChatMessage& m : request.messages)
        messages.append(
            QJsonObject{{QStringLiteral("role"), m.role}, {QStringLiteral("content"), m.content}});
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("system"), request.system},
        {QStringLiteral("messages"), messages},
    };
    if (request.maxTokens) body.insert(QStringLiteral("max_tokens"), *request.maxTokens);
    if (request.temperature) body.insert(QStringLiteral("temperature"), *request.temperature);
    return body;
}

QCoro::Task<TextReply> AnthropicTextGeneration::generate(TextRequest request) {
    const QJsonObject body = requestBody(model_, request);
    const HttpReply reply = co_await PeerRequests::anthropicMessages(address_, key_, body, idleTimeout_);
    co_return TextReply{reply.status, reply.body};
}

TextAnswer AnthropicTextGeneration::read(const QByteArray& body) const {
    const QJsonDocument document = PeerFormats::parseJson(body);
    TextAnswer answer;
    answer.isObject = document.isObject();
    answer.text = PeerFormats::anthropicTextBlock(document);
    answer.strictText = PeerFormats::anthropicFirstBlockText(document);
    const QJsonObject top = document.object();
    const QJsonValue content = top.value(QStringLiteral("content"));
    const QJsonValue first = content.toArray().at(0).toObject().value(QStringLiteral("text"));
    if (content.isArray() && first.isString()) answer.leadingText = first.toString();
    const QJsonValue message = top.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (message.isString()) answer.errorMessage = message.toString();
    return answer;
}
