#include "core/TranscriptionHistory.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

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
    const QJsonValue storedCount = o.value(QLatin1String("wordCount"));
    if (!id.isString() || !isUuidText(id.toString()) || !timestamp.isDouble() || !rawText.isString() ||
        !polishedText.isString() || !mode.isString() || !duration.isDouble() || !storedCount.isDouble())
        return std::nullopt;
    const double seconds = timestamp.toDouble();
    const double count = storedCount.toDouble();
    if (!(std::abs(seconds) < maxSeconds) || count != std::floor(count)) return std::nullopt;
    const QString polished = polishedText.toString();
    // A word takes at least one character: a negative count, or one above the
    // text's length, is no count of this text and is made anew from it.
    const int words =
        count >= 0 && count <= polished.size() ? static_cast<int>(count) : ::wordCount(polished);
    return TranscriptionEntry{
        QUuid::fromString(id.toString()),
        QDateTime::fromMSecsSinceEpoch(referenceMSecs + std::llround(seconds * 1000), Qt::UTC),
        rawText.toString(),
        polished,
        mode.toString(),
        duration.toDouble(),
        words,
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
    : QObject(parent), file_(path, QStringLiteral("history.json"), maxFileBytes) {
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

qint64 TranscriptionHistory::todayWordCount() const {
    const QDateTime startOfToday = wallNow().toLocalTime().date().startOfDay(Qt::LocalTime);
    qint64 sum = 0;
    for (const TranscriptionEntry& e : entries_)
        if (e.timestamp >= startOfToday) sum += e.wordCount;
    return sum;
}

qint64 TranscriptionHistory::totalWordCount() const {
    qint64 sum = 0;
    for (const TranscriptionEntry& e : entries_)
        sum += e.wordCount;
    return sum;
}

std::optional<QList<TranscriptionEntry>> TranscriptionHistory::decode(const QByteArray& json) {
    return JsonFileStore::decodeArray(json, &decodeEntry);
}

QByteArray TranscriptionHistory::encode(const QList<TranscriptionEntry>& entries) {
    return JsonFileStore::encodeArray(entries, &encodeEntry);
}

void TranscriptionHistory::save() {
    file_.save(encode(entries_));
}
