#pragma once

#include "base/Http.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <chrono>

// One request builder per peer: each peer's address, headers and body encoding
// are written here once, for every service that talks to it.
namespace PeerRequests {
// Groq speech to text: a multipart body (made with `boundary`, in parts sent
// one after the other) with the bearer key.
QCoro::Task<HttpReply> groqTranscription(QByteArray key, QByteArray boundary, QList<QByteArray> bodyParts,
                                         std::chrono::milliseconds idleTimeout);
// Anthropic Messages: the JSON body with the key and the API version.
QCoro::Task<HttpReply> anthropicMessages(QByteArray key, QJsonObject body, std::chrono::milliseconds idleTimeout);
// Chat on the local Ollama server.
QCoro::Task<HttpReply> ollamaChat(QJsonObject body, std::chrono::milliseconds idleTimeout);

// Opens the connection to `server` ahead of a request (TLS included for https),
// in the pool the next request to it takes its connection from. Returns at once.
void warmUp(const QUrl& server);

// The reply's JSON; a body that is not JSON throws the reader's own failure (SystemError, Json).
QJsonDocument parseJson(const QByteArray& body);
} // namespace PeerRequests
