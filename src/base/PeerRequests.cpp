/*
 * Builds each non-engine peer's HTTP request and hands it to Http::send, Http::probe, Http::stream
 * or Http::download with a size bound chosen for that kind of reply, so an oversized reply ends as
 * a TooLarge NetworkError. Peer addresses come from Endpoints::get() at each call. The Ollama pull
 * feeds its streamed progress through a LineSplitter, which passes on each finished line and keeps
 * only the unfinished one, while a copy of the first bytes is held as the failure reason.
 * ollamaReleaseTag reads a release tag back out of a list of addresses.
 */
#include "base/PeerRequests.h"

#include "base/PeerFormats.h"

#include "platform/Endpoints.h"

#include <QRegularExpression>
#include <QUrl>

namespace PeerRequests {

namespace {
// The bounds replies are read with, each well above what its peer sends: a
// JSON answer is kilobytes, a thumbnail tens of them, a progress line a
// hundred bytes, the release archive under 2 GB.
constexpr qint64 smallFileLimit = 1 << 20; // the update feed, a checksum list
constexpr qint64 imageLimit = 8 << 20;
constexpr qint64 progressLineLimit = 1 << 20; // also the reason a failed pull gives
// A real pull reports a few MB of progress at most. A peer that sends faster
// than the lines are read is buffered by the network stack, so only a bound on
// the whole stream, not on the lines kept, ends that.
constexpr qint64 progressTotalLimit = 64 << 20;
// The 8LL keeps the shift in 64 bits: 8 << 30 as an int would overflow.
constexpr qint64 releaseArchiveLimit = 8LL << 30;

NetworkError tooLarge(const QString& what) {
    return {NetworkError::Kind::TooLarge, QStringLiteral("The server's reply was too large (%1)").arg(what)};
}

// Cuts a streamed body into lines for `onLine`, holding only the line under way.
class LineSplitter {
  public:
    explicit LineSplitter(std::function<void(QByteArrayView)> onLine) : onLine_(std::move(onLine)) {}
    // False once a line grows past the bound.
    bool add(QByteArrayView piece) {
        // Each newline ends the held line. The bytes before it complete partial_, which is
        // delivered and cleared, and the rest of the piece is scanned again. Example: partial_
        // "ab" and piece "c\nde" deliver "abc" and keep "de".
        for (qsizetype end = piece.indexOf('\n'); end >= 0; end = piece.indexOf('\n')) {
            partial_.append(piece.first(end));
            deliver();
            piece = piece.sliced(end + 1);
        }
        partial_.append(piece);
        // Only the unfinished remainder is measured, so many short lines never fail. A single line
        // past progressLineLimit returns false, and the pull's sink hands that back to stop the
        // stream.
        return partial_.size() <= progressLineLimit;
    }
    // The last line, when the body does not end with a line break.
    void finish() { deliver(); }

  private:
    void deliver() {
        // Empty lines, such as two newlines in a row or a body that ends in a newline, are not
        // passed on. With no callback, lines are dropped.
        if (!partial_.isEmpty() && onLine_) onLine_(partial_);
        partial_.clear();
    }
    std::function<void(QByteArrayView)> onLine_;
    QByteArray partial_;
};

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

HttpRequest jsonRequest(const QString& url) {
    return {QUrl(url), {{"Content-Type", "application/json"}}};
}
} // namespace

QCoro::Task<HttpReply> postJson(QUrl address, HttpRequest::Headers headers, QJsonObject body,
                                HttpTimeouts timeouts) {
    HttpRequest request(std::move(address), {{"Content-Type", "application/json"}});
    // Caller headers are appended after the JSON content type.
    request.headers += headers;
    co_return co_await Http::send(std::move(request), "POST", compact(body), timeouts, jsonReplyLimit);
}

QCoro::Task<HttpReply> braveWebSearch(QByteArray key, QList<QPair<QString, QString>> query,
                                      HttpTimeouts timeouts) {
    // Every key and value is percent-encoded in full, so "C++" goes out as "C%2B%2B". An '&' or
    // '=' in a value cannot start a new parameter.
    QByteArray address = Endpoints::get().brave.toUtf8() + "/res/v1/web/search";
    for (qsizetype i = 0; i < query.size(); ++i)
        address += (i == 0 ? "?" : "&") + QUrl::toPercentEncoding(query[i].first) + "=" +
                   QUrl::toPercentEncoding(query[i].second);
    // StrictMode parsing keeps the escapes as they were built. An address it cannot parse becomes
    // an Other NetworkError instead of a request.
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!url.isValid())
        throw NetworkError(NetworkError::Kind::Other,
                           QStringLiteral("The web search address could not be formed"));
    HttpRequest request{url, {{"X-Subscription-Token", key}, {"Accept", "application/json"}}};
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), timeouts, jsonReplyLimit);
}

void warmUp(const QUrl& server) {
    // Only http and https are warmed, with port 443 or 80 when the address names none. Any other
    // scheme does nothing.
    if (server.scheme() == QLatin1String("https"))
        Http::warmUp(server.host(), quint16(server.port(443)), true);
    else if (server.scheme() == QLatin1String("http"))
        Http::warmUp(server.host(), quint16(server.port(80)), false);
}

QCoro::Task<HttpReply> ollamaTags(HttpTimeouts timeouts) {
    HttpRequest request{QUrl(Endpoints::get().ollama + QStringLiteral("/api/tags")), {}};
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), timeouts, jsonReplyLimit);
}

QCoro::Task<HttpReply> ollamaTagsStatus(HttpTimeouts timeouts) {
    HttpRequest request(QUrl(Endpoints::get().ollama + QStringLiteral("/api/tags")));
    // Unlike ollamaTags, this goes through Http::probe, which checks that the list answers without
    // reading its body.
    co_return co_await Http::probe(std::move(request), timeouts);
}

QCoro::Task<HttpReply> ollamaPull(QString model, HttpTimeouts timeouts,
                                  std::function<void(QByteArrayView)> onLine) {
    const QJsonObject body{{QStringLiteral("name"), model}};
    HttpRequest request = jsonRequest(Endpoints::get().ollama + QStringLiteral("/api/pull"));
    LineSplitter lines(std::move(onLine));
    QByteArray head; // the start of the body: the reason, should the status not be 200
    bool headCut = false;
    qint64 total = 0;
    // Runs for each received piece. The total is counted first, so past 64 MiB the stream stops
    // before anything more is buffered. Up to 1 MiB is copied into head; once a piece would
    // overflow it, headCut stays set and head stops growing, even for later small pieces.
    const auto sink = [&](QByteArrayView piece) {
        total += piece.size();
        if (total > progressTotalLimit) return false;
        if (!headCut && head.size() + piece.size() <= progressLineLimit)
            head.append(piece);
        else
            headCut = true;
        return lines.add(piece);
    };
    const HttpDownload progress =
        co_await Http::stream(std::move(request), "POST", compact(body), sink, timeouts);
    const QString limit = Http::sizeText(progressLineLimit);
    // A stopped stream is told apart by total: past progressTotalLimit the whole stream was too
    // long, otherwise one line passed the line bound.
    if (progress.stopped && total > progressTotalLimit)
        throw tooLarge(QStringLiteral("over ") + Http::sizeText(progressTotalLimit) +
                       QStringLiteral(" of progress"));
    if (progress.stopped) throw tooLarge(QStringLiteral("a line over ") + limit);
    // Delivers a last line that has no trailing newline. This is reached only when the stream was
    // not stopped.
    lines.finish();
    HttpReply reply;
    reply.status = progress.status;
    // A 200 reply gets an empty body, since every line already went to onLine. Any other status
    // gets head as its reason, unless head was cut, which throws rather than returning a truncated
    // reason.
    if (reply.status != 200) {
        if (headCut) throw tooLarge(QStringLiteral("over ") + limit);
        reply.body = head;
    }
    co_return reply;
}

QCoro::Task<HttpDownload> ollamaLatestReleaseFile(QString fileName, std::function<bool(QByteArrayView)> sink,
                                                  HttpTimeouts timeouts) {
    HttpRequest request{
        QUrl(Endpoints::get().ollamaReleases + QStringLiteral("/latest/download/") + fileName), {}};
    qint64 received = 0;
    // The count is taken before the check, so the piece that crosses 8 GiB is refused and never
    // reaches sink. A false from sink also stops the download.
    const auto bounded = [&](QByteArrayView piece) {
        received += piece.size();
        return received <= releaseArchiveLimit && sink(piece);
    };
    HttpDownload download = co_await Http::download(std::move(request), bounded, timeouts);
    // Only the size bound throws here. A stop asked for by sink comes back in the returned
    // download.
    if (received > releaseArchiveLimit)
        throw tooLarge(QStringLiteral("over ") + Http::sizeText(releaseArchiveLimit));
    co_return download;
}

QCoro::Task<HttpReply> ollamaReleaseFile(QString tag, QString fileName, HttpTimeouts timeouts) {
    HttpRequest request{QUrl(Endpoints::get().ollamaReleases + QStringLiteral("/download/") + tag +
                             QLatin1Char('/') + fileName),
                        {}};
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), timeouts, smallFileLimit);
}

std::optional<QString> ollamaReleaseTag(const QList<QUrl>& addresses, const QString& fileName) {
    const QString prefix = Endpoints::get().ollamaReleases + QStringLiteral("/download/");
    const QString suffix = QLatin1Char('/') + fileName;
    // Built once. The first character must be a letter or digit, and the rest letters, digits,
    // '.', '_', '+' or '-'. An empty tag, or one holding '/', is skipped.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]*$"));
    for (const QUrl& address : addresses) {
        // Query and fragment are dropped before matching. With fileName "x.tgz",
        // "<releases>/download/v1.2/x.tgz?sig=a" gives the tag "v1.2". The first address that
        // qualifies wins.
        const QString text = address.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (!text.startsWith(prefix) || !text.endsWith(suffix)) continue;
        const QString tag = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
        if (plainName.match(tag).hasMatch()) return tag;
    }
    return std::nullopt;
}

QCoro::Task<HttpReply> updateFeed(QUrl address, HttpTimeouts timeouts) {
    HttpRequest request(std::move(address));
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), timeouts, smallFileLimit);
}

QCoro::Task<HttpReply> webImage(QUrl address, HttpTimeouts timeouts) {
    HttpRequest request(std::move(address));
    co_return co_await Http::send(std::move(request), "GET", QByteArray(), timeouts, imageLimit);
}

QJsonDocument parseJson(const QByteArray& body) {
    return PeerFormats::parseJson(body);
}

} // namespace PeerRequests
