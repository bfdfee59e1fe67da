#include "localsetup/UpdateChecker.h"

#include "base/Log.h"
#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QJsonObject>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <memory>

#ifndef BRINDLEWAVE_VERSION
#error "BRINDLEWAVE_VERSION is set by the build"
#endif

using namespace std::chrono_literals;

namespace {

constexpr double checkInterval = 86400;
// The feed's idle timeout, and the time it may take in all (it is 1 MB at most).
constexpr std::chrono::milliseconds feedTimeout = 60s;
constexpr std::chrono::milliseconds feedTimeLimit = 300s;
const QString stampKey = QStringLiteral("lastUpdateCheck");

// The user defaults the rest of the app keeps its settings in.
std::unique_ptr<QSettings> userDefaults() {
    return std::make_unique<QSettings>(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
}

// The numeric pieces of a dotted version; empty pieces and pieces that are
// not a whole 64-bit decimal (with at most one sign) are left out.
QList<qint64> versionPieces(const QString& version) {
    const auto isWholeNumber = [](QStringView piece) {
        const QStringView digits = piece.startsWith(u'+') || piece.startsWith(u'-') ? piece.mid(1) : piece;
        return !digits.isEmpty() &&
               std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    QList<qint64> pieces;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (!isWholeNumber(piece)) continue;
        const QByteArray digits = piece.toLatin1();
        const char* begin = digits.constData() + (digits.startsWith('+') ? 1 : 0);
        const char* end = digits.constData() + digits.size();
        qint64 value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && stop == end) pieces.append(value);
    }
    return pieces;
}

bool isWebAddress(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

} // namespace

UpdateChecker& UpdateChecker::shared() {
    static UpdateChecker* instance = new UpdateChecker();
    return *instance;
}

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent), updateURL_(Endpoints::get().updateFeed),
      currentVersion_(QStringLiteral(BRINDLEWAVE_VERSION)) {}

QCoro::Task<> UpdateChecker::checkForUpdate() {
    if (updateURL_.isEmpty()) {
        Log::write(QStringLiteral("UpdateChecker: no update feed configured, check skipped"));
        co_return;
    }
    const double last = userDefaults()->value(stampKey).toDouble(); // 0 when absent
    const double now = Platform::get<Clock>().wallNow().toMSecsSinceEpoch() / 1000.0;
    if (now - last < checkInterval) {
        Log::write(QStringLiteral("Update check: skipped (checked recently)"));
        co_return;
    }
    co_await performCheck();
    // The start of this check, also after a failure: an unreachable feed is
    // not asked again at every launch.
    userDefaults()->setValue(stampKey, now);
}

QCoro::Task<> UpdateChecker::performCheck() {
    const QUrl address(updateURL_);
    if (!isWebAddress(address)) co_return;

    QJsonDocument feed;
    try {
        const HttpTimeouts timeouts(feedTimeout, feedTimeLimit);
        const HttpReply reply = co_await PeerRequests::updateFeed(address, timeouts);
        feed = PeerRequests::parseJson(reply.body);
    } catch (...) {
        Log::write(QStringLiteral("Update check failed: ") + describe(std::current_exception()));
        co_return;
    }
    const std::optional<PeerFormats::UpdateFeed> latest = PeerFormats::updateFeed(feed);
    if (!latest) {
        Log::write(QStringLiteral("Update check: invalid JSON"));
        co_return;
    }

    if (isNewer(latest->version, currentVersion_)) {
        latestVersion_ = latest->version;
        downloadURL_ = latest->downloadURL;
        emit changed();
        updateAvailable_ = true;
        emit changed();
        Log::write(QStringLiteral("Update available: %1 (current: %2)").arg(latestVersion_, currentVersion_));
    } else {
        updateAvailable_ = false;
        emit changed();
        Log::write(QStringLiteral("Up to date: ") + currentVersion_);
    }
}

void UpdateChecker::openDownloadPage() {
    // A feed's address could name any scheme; only a web page is opened for it.
    QUrl target(downloadURL_);
    if (!isWebAddress(target)) target = QUrl(Endpoints::get().homePage);
    if (!isWebAddress(target)) return;
    Platform::get<Workspace>().openUrl(target);
}

bool UpdateChecker::isNewer(const QString& candidate, const QString& reference) {
    const QList<qint64> a = versionPieces(candidate);
    const QList<qint64> b = versionPieces(reference);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = a.value(i, 0);
        const qint64 y = b.value(i, 0);
        if (x != y) return x > y;
    }
    return false;
}
