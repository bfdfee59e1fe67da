/*
 * Builds an Ollama "/api/chat" request from a TextRequest and posts it with no key, returning the
 * raw status and body for readReply to interpret. Unlike the Anthropic body, the system prompt
 * travels as the first message, and the limits sit in a nested options object.
 */
#include "engines/OllamaTextGeneration.h"

#include "base/PeerFormats.h"
#include "base/PeerRequests.h"

OllamaTextGeneration::OllamaTextGeneration(QString address, QString model, HttpTimeouts timeouts)
    : address_(std::move(address)), model_(std::move(model)), timeouts_(timeouts) {}

QJsonObject OllamaTextGeneration::requestBody(const QString& model, const TextRequest& request) {
    // The system prompt goes first, as a message of its own.
    const QList<ChatMessage> conversation =
        QList<ChatMessage>{{QStringLiteral("system"), request.system}} + request.messages;
    // "stream" false asks for the whole answer in one reply, which readReply reads as a single
    // JSON object.
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messagesJson(conversation)},
        {QStringLiteral("stream"), false},
    };
    QJsonObject options;
    if (request.temperature) options.insert(QStringLiteral("temperature"), *request.temperature);
    // maxTokens goes under Ollama's name num_predict. Options is added only when at least one
    // limit is set, so an unlimited request has no options key.
    if (request.maxTokens) options.insert(QStringLiteral("num_predict"), *request.maxTokens);
    if (!options.isEmpty()) body.insert(QStringLiteral("options"), options);
    return body;
}

QCoro::Task<TextReply> OllamaTextGeneration::generate(TextRequest request) {
    const QJsonObject body = requestBody(model_, request);
    // An empty header list, because the local server takes no key.
    HttpRequest::Headers noKey;
    const HttpReply reply = co_await PeerRequests::postJson(QUrl(address_ + QStringLiteral("/api/chat")),
                                                            std::move(noKey), body, timeouts_);
    co_return TextReply{reply.status, reply.body};
}

std::unique_ptr<TextGeneration> OllamaTextGeneration::build(const EngineSetup& setup) {
    return std::make_unique<OllamaTextGeneration>(setup.address, setup.model, setup.timeouts);
}
