#include "base/PeerRequests.h"

#include "base/PeerFormats.h"

#include "platform/Endpoints.h"

#include <QRegularExpression>
#include <QUrl>

namespace PeerRequests {

namespace {
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

HttpRequest jsonRequest(const QString& url) {
    return {QUrl(url), {{"Content-Type", "application/json"}}};
}
} // namespace

QCoro::Task<HttpReply> groqTranscription(QByteArray key, QByteArray boundary, QList<QByteArray> bodyParts,
                                         std::chrono::milliseconds idleTimeout) {
    HttpRequest request{
        QUrl(Endpoints::get().groq + QStringLiteral("/openai/v1/audio/transcriptions")),
        {{"Authorization", "Bearer " + key}, {"Content-Type", "multipart/form-data; boundary=" + boundary}}};
    co_return co_await Http::sendParts(std::move(request), "POST", std::move(bodyParts), idleTimeout);
}

QCoro::Task<HttpReply> anthropicMessages(QByteArray key, QJsonObject body,
                                         std::chrono::milliseconds idleTimeout) {
    HttpRequest request = jsonRequest(Endpoints::get().anthropic + QStringLiteral("/v1/messages"));
    request.headers.emplaceBack("x-api-key", key);
    request.headers.emplaceBack("anthropic-version", "2023-06-01");
    co_return co_await Http::send(std::move(request), "POST", compact(body), idleTimeout);
}

QCoro::Task<HttpReply> braveWebSearch(QByteArray key, QList<QPair<QString, QString>> query,
                                      std::chrono::milliseconds idleTimeout) {
    QByteArray address = Endpoints::get().brave.toUtf8() + "/res/v1/web/search";
    for (qsizetype i = 0; i < query.size(); ++i)
        address += (i == 0 ? "?" : "&") + QUrl::toPercentEncoding(query[i].first) + "=" +
                   QUrl::toPercentEncoding(query[i].second);
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!url.isValid())
        throw NetworkError(NetworkError::Kind::Other,
                           QStringLiteral("The web search address could not be formed"));
    HttpRequest request{url, {{"X-Subscription-Token", key}, {"Accept", "application/json"}}};
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), idleTimeout);
}

QCoro::Task<HttpReply> ollamaChat(QJsonObject body, std::chrono::milliseconds idleTimeout) {
    co_return co_await Http::send(jsonRequest(Endpoints::get().ollama + QStringLiteral("/api/chat")), "POST",
                                  compact(body), idleTimeout);
}

void warmUp(const QUrl& server) {
    if (server.scheme() == QLatin1String("https"))
        Http::warmUp(server.host(), quint16(server.port(443)), true);
    else if (server.scheme() == QLatin1String("http"))
        Http::warmUp(server.host(), quint16(server.port(80)), false);
}

QCoro::Task<HttpReply> ollamaTags(std::chrono::milliseconds idleTimeout) {
    HttpRequest request{QUrl(Endpoints::get().ollama + QStringLiteral("/api/tags")), {}};
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), idleTimeout);
}

QCoro::Task<HttpReply> ollamaPull(QString model, std::chrono::milliseconds idleTimeout) {
    const QJsonObject body{{QStringLiteral("name"), model}};
    co_return co_await Http::send(jsonRequest(Endpoints::get().ollama + QStringLiteral("/api/pull")), "POST",
                                  compact(body), idleTimeout);
}

QCoro::Task<HttpDownload> ollamaLatestReleaseFile(QString fileName, std::function<bool(QByteArrayView)> sink,
                                                  std::chrono::milliseconds idleTimeout) {
    HttpRequest request{
        QUrl(Endpoints::get().ollamaReleases + QStringLiteral("/latest/download/") + fileName), {}};
    co_return co_await Http::download(std::move(request), std::move(sink), idleTimeout);
}

QCoro::Task<HttpReply> ollamaReleaseFile(QString tag, QString fileName,
                                         std::chrono::milliseconds idleTimeout) {
    HttpRequest request{QUrl(Endpoints::get().ollamaReleases + QStringLiteral("/download/") + tag +
                             QLatin1Char('/') + fileName),
                        {}};
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), idleTimeout);
}

std::optional<QString> ollamaReleaseTag(const QList<QUrl>& addresses, const QString& fileName) {
    const QString prefix = Endpoints::get().ollamaReleases + QStringLiteral("/download/");
    const QString suffix = QLatin1Char('/') + fileName;
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]*$"));
    for (const QUrl& address : addresses) {
        const QString text = address.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (!text.startsWith(prefix) || !text.endsWith(suffix)) continue;
        const QString tag = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
        if (plainName.match(tag).hasMatch()) return tag;
    }
    return std::nullopt;
}

QCoro::Task<HttpReply> updateFeed(QUrl address, std::chrono::milliseconds idleTimeout) {
    HttpRequest request(std::move(address));
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), idleTimeout);
}

QJsonDocument parseJson(const QByteArray& body) {
    return PeerFormats::parseJson(body);
}

} // namespace PeerRequests
