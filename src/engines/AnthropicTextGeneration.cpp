#include "engines/AnthropicTextGeneration.h"

#include "base/PeerFormats.h"
#include "base/PeerRequests.h"

namespace {
// The "text" of the first block of "content", which must be an array of
// objects only. Nothing when the reply has no such text.
std::optional<QString> firstBlockText(const QJsonDocument& reply) {
    const QJsonValue content = reply.object().value(QStringLiteral("content"));
    if (!reply.isObject() || !content.isArray() || content.toArray().isEmpty()) return std::nullopt;
    const QJsonArray blocks = content.toArray();
    for (const QJsonValue& block : blocks)
        if (!block.isObject()) return std::nullopt;
    const QJsonValue answer = blocks.first().toObject().value(QStringLiteral("text"));
    if (!answer.isString()) return std::nullopt;
    return answer.toString();
}

// The "text" of the first block whose "type" is "text".
std::optional<QString> textBlock(const QJsonDocument& reply) {
    if (!reply.isObject()) return std::nullopt;
    for (const QJsonValue& block : reply.object().value(QStringLiteral("content")).toArray()) {
        const QJsonObject o = block.toObject();
        if (o.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("text"))) continue;
        const QJsonValue text = o.value(QStringLiteral("text"));
        if (!text.isString()) return std::nullopt;
        return text.toString();
    }
    return std::nullopt;
}
} // namespace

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
    HttpRequest::Headers headers{{"x-api-key", key_}, {"anthropic-version", "2023-06-01"}};
    const HttpReply reply = co_await PeerRequests::postJson(QUrl(address_ + QStringLiteral("/v1/messages")),
                                                            std::move(headers), body, idleTimeout_);
    co_return TextReply{reply.status, reply.body};
}

TextAnswer AnthropicTextGeneration::read(const QByteArray& body) const {
    const QJsonDocument document = PeerFormats::parseJson(body);
    TextAnswer answer;
    answer.isObject = document.isObject();
    answer.text = textBlock(document);
    answer.strictText = firstBlockText(document);
    const QJsonObject top = document.object();
    const QJsonValue content = top.value(QStringLiteral("content"));
    const QJsonValue first = content.toArray().at(0).toObject().value(QStringLiteral("text"));
    if (content.isArray() && first.isString()) answer.leadingText = first.toString();
    const QJsonValue message = top.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (message.isString()) answer.errorMessage = message.toString();
    return answer;
}
