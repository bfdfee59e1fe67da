#pragma once

#include "base/Http.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// One request builder per peer that is no engine (the engines' requests are
// in their own files under engines/): each peer's address, headers and body
// encoding are written here once, for every service that talks to it, and so
// is the bound each reply is read with: past it the request fails with a
// NetworkError (TooLarge) instead of filling memory.
namespace PeerRequests {
// The bound of a JSON answer (kilobytes as a rule), for every peer that sends one.
inline constexpr qint64 jsonReplyLimit = 8 << 20;
// A POST of `body` as compact JSON ("Content-Type: application/json", then
// `headers`), its reply read up to jsonReplyLimit.
QCoro::Task<HttpReply> postJson(QUrl address, HttpRequest::Headers headers, QJsonObject body,
                                HttpTimeouts timeouts);
// Brave web search: a GET with the subscription key. Each query value is
// percent-encoded so that only RFC 3986 unreserved characters stay as they are:
// a spoken "&count=20" or "C++" reaches Brave as the words said, never as
// parameters of its own.
QCoro::Task<HttpReply> braveWebSearch(QByteArray key, QList<QPair<QString, QString>> query,
                                      HttpTimeouts timeouts);
// The local Ollama server's model list.
QCoro::Task<HttpReply> ollamaTags(HttpTimeouts timeouts);
// The status of the model list alone, its body unread: is the server there?
QCoro::Task<HttpReply> ollamaTagsStatus(HttpTimeouts timeouts);
// Has the local Ollama server fetch a model. The reply is its progress, one
// JSON object a line, for as long as the download takes: each line goes to
// `onLine` as it arrives and none is kept. The reply's body is kept only when
// the status is not 200 (the server's reason).
QCoro::Task<HttpReply> ollamaPull(QString model, HttpTimeouts timeouts,
                                  std::function<void(QByteArrayView)> onLine = {});

// The newest Ollama release's file `fileName`, streamed to `sink`; the
// download's addresses name the release it came from (ollamaReleaseTag).
QCoro::Task<HttpDownload> ollamaLatestReleaseFile(QString fileName, std::function<bool(QByteArrayView)> sink,
                                                  HttpTimeouts timeouts);
// A small file of the Ollama release `tag` (its "sha256sum.txt").
QCoro::Task<HttpReply> ollamaReleaseFile(QString tag, QString fileName, HttpTimeouts timeouts);
// The release tag in the first of `addresses` of the form
// "<releases>/download/<tag>/<fileName>"; none when no address has that form
// or the tag is not a plain name.
std::optional<QString> ollamaReleaseTag(const QList<QUrl>& addresses, const QString& fileName);

// The maker's update feed.
QCoro::Task<HttpReply> updateFeed(QUrl address, HttpTimeouts timeouts);

// An image a search result names (a web address), for a thumbnail.
QCoro::Task<HttpReply> webImage(QUrl address, HttpTimeouts timeouts);

// Opens the connection to `server` ahead of a request (TLS included for https),
// in the pool the next request to it takes its connection from. Returns at once.
void warmUp(const QUrl& server);

// The reply's JSON (PeerFormats::parseJson): a body that is not JSON throws SystemError (Json).
QJsonDocument parseJson(const QByteArray& body);
} // namespace PeerRequests
