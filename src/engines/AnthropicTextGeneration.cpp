/*
 * Builds the Messages request body from a TextRequest and posts it to "/v1/messages" with the key
 * and version headers, handing back the raw status and body. Reading the answer is left to
 * readReply in the header, so generate never judges the status itself.
 */
#include "engines/AnthropicTextGeneration.h"

#include "base/PeerFormats.h"
#include "base/PeerRequests.h"

AnthropicTextGeneration::AnthropicTextGeneration(QString address, QByteArray key, QString model,
                                                 HttpTimeouts timeouts)
    : address_(std::move(address)), key_(std::move(key)), model_(std::move(model)), timeouts_(timeouts) {}

QJsonObject AnthropicTextGeneration::requestBody(const QString& model, const TextRequest& request) {
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("system"), request.system},
        {QStringLiteral("messages"), messagesJson(request.messages)},
    };
    // max_tokens and temperature are inserted only when the request sets them; an unset value
    // leaves no key in the body at all.
    if (request.maxTokens) body.insert(QStringLiteral("max_tokens"), *request.maxTokens);
    if (request.temperature) body.insert(QStringLiteral("temperature"), *request.temperature);
    return body;
}

// No throw on a non-success status here: the status and body go back exactly as they came.
QCoro::Task<TextReply> AnthropicTextGeneration::generate(TextRequest request) {
    const QJsonObject body = requestBody(model_, request);
    HttpRequest::Headers headers{{"x-api-key", key_}, {"anthropic-version", "2023-06-01"}};
    const HttpReply reply = co_await PeerRequests::postJson(QUrl(address_ + QStringLiteral("/v1/messages")),
                                                            std::move(headers), body, timeouts_);
    co_return TextReply{reply.status, reply.body};
}

std::unique_ptr<TextGeneration> AnthropicTextGeneration::build(const EngineSetup& setup) {
    return std::make_unique<AnthropicTextGeneration>(setup.address, setup.key, setup.model, setup.timeouts);
}
