#pragma once

#include "base/Http.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

// One request builder per peer: each peer's address, headers and body encoding
// are written here once, for every service that talks to it.
namespace PeerRequests {
// Groq speech to text: a multipart body (made with `boundary`) sent with the bearer key.
QCoro::Task<HttpReply> groqTranscription(QByteArray key, QByteArray boundary, QByteArray body,
                                         std::chrono::milliseconds idleTimeout);
// Anthropic Messages: the JSON body with the key and the API version.
QCoro::Task<HttpReply> anthropicMessages(QByteArray key, QJsonObject body,
                                         std::chrono::milliseconds idleTimeout);
// Chat on the local Ollama server.
QCoro::Task<HttpReply> ollamaChat(QJsonObject body, std::chrono::milliseconds idleTimeout);
} // namespace PeerRequests
