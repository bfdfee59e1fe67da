#include "core/TranscriptionHistory.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

#include <climits>
#include <cmath>

namespace {
// Timestamps are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceMSecs = 978307200000LL;
// About 300,000 years either way: beyond it a number is no date QDateTime can hold.
constexpr double maxSeconds = 1e13;

QDateTime wallNow() {
    return Platform::get<Clock>().wallNow();
}

bool isUuidText(const QString& s) {
    if (s.size() != 36) return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex) return false;
    }
    return true;
}

std::optional<TranscriptionEntry> decodeEntry(const QJsonObject& o) {
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue timestamp = o.value(QLatin1String("timestamp"));
    const QJsonValue rawText = o.value(QLatin1String("rawText"));
    const QJsonValue polishedText = o.value(QLatin1String("polishedText"));
    const QJsonValue mode = o.value(QLatin1String("mode"));
    const QJsonValue duration = o.value(QLatin1String("duration"));
    const QJsonValue words = o.value(QLatin1String("wordCount"));
    if (!id.isString() || !isUuidText(id.toString()) || !timestamp.isDouble() || !rawText.isString() ||
        !polishedText.isString() || !mode.isString() || !duration.isDouble() || !words.isDouble())
        return std::nullopt;
    const double seconds = timestamp.toDouble();
    const double count = words.toDouble();
    if (!(std::abs(seconds) < maxSeconds) || count != std::floor(count) || count < INT_MIN || count > INT_MAX)
        return std::nullopt;
    return TranscriptionEntry{
        QUuid::fromString(id.toString()),
        QDateTime::fromMSecsSinceEpoch(referenceMSecs + std::llround(seconds * 1000), Qt::UTC),
        rawText.toString(),
        polishedText.toString(),
        mode.toString(),
        duration.toDouble(),
        static_cast<int>(count),
    };
}

void encodeEntry(QByteArray& out, const TranscriptionEntry& e) {
    out += "{\"id\":";
    JsonFileStore::appendString(out, e.id.toString(QUuid::WithoutBraces).toUpper());
    out += ",\"timestamp\":";
    JsonFileStore::appendNumber(out, (e.timestamp.toMSecsSinceEpoch() - referenceMSecs) / 1000.0);
    out += ",\"rawText\":";
    JsonFileStore::appendString(out, e.rawText);
    out += ",\"polishedText\":";
    JsonFileStore::appendString(out, e.polishedText);
    out += ",\"mode\":";
    JsonFileStore::appendString(out, e.mode);
    out += ",\"duration\":";
    JsonFileStore::appendNumber(out, e.duration);
    out += ",\"wordCount\":";
    out += QByteArray::number(e.wordCount);
    out += '}';
}
} // namespace

int wordCount(const QString& text) {
    int n = 0;
    for (const auto piece : QStringTokenizer(text, u' ', Qt::SkipEmptyParts)) {
        Q_UNUSED(piece);
        ++n;
    }
    return n;
}

TranscriptionHistory& TranscriptionHistory::shared() {
    static TranscriptionHistory* const instance = new TranscriptionHistory();
    return *instance;
}

TranscriptionHistory::TranscriptionHistory(const QString& path, QObject* parent)
    : QObject(parent), file_(path, QStringLiteral("history.json")) {
    if (auto entries = file_.load(&decodeEntry)) {
        entries_ = std::move(*entries);
        emit entriesChanged();
    }
}

void TranscriptionHistory::add(const QString& raw, const QString& polished, const QString& mode,
                               double duration) {
    entries_.prepend(TranscriptionEntry{QUuid::createUuid(), wallNow(), raw, polished, mode, duration,
                                        ::wordCount(polished)});
    emit entriesChanged();
    if (entries_.size() > maxEntries) {
        entries_.resize(maxEntries);
        emit entriesChanged();
    }
    save();
}

void TranscriptionHistory::clear() {
    entries_.clear();
    emit entriesChanged();
    save();
}

int TranscriptionHistory::todayWordCount() const {
    const QDateTime startOfToday = wallNow().toLocalTime().date().startOfDay(Qt::LocalTime);
    int sum = 0;
    for (const TranscriptionEntry& e : entries_)
        if (e.timestamp >= startOfToday) sum += e.wordCount;
    return sum;
}

int TranscriptionHistory::totalWordCount() const {
    int sum = 0;
    for (const TranscriptionEntry& e : entries_)
        sum += e.wordCount;
    return sum;
}

void TranscriptionHistory::save() {
    file_.save(JsonFileStore::encodeArray(entries_, &encodeEntry));
}
