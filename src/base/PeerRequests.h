#pragma once

#include "base/Http.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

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
// Brave web search: a GET with the subscription key. Each query value is
// percent-encoded so that only RFC 3986 unreserved characters stay as they are:
// a spoken "&count=20" or "C++" reaches Brave as the words said, never as
// parameters of its own.
QCoro::Task<HttpReply> braveWebSearch(QByteArray key, QList<QPair<QString, QString>> query,
                                      std::chrono::milliseconds idleTimeout);
// Chat on the local Ollama server.
QCoro::Task<HttpReply> ollamaChat(QJsonObject body, std::chrono::milliseconds idleTimeout);

// The reply's JSON; a body that is not JSON throws the reader's own failure (SystemError, Json).
QJsonDocument parseJson(const QByteArray& body);
} // namespace PeerRequests
