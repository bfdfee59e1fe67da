/*
 * Keeps the dictation history newest first in memory, capped at maxEntries, and stores it as one
 * JSON array through file_. Loading tries WrittenLayoutReader, a byte scanner for exactly the
 * layout encodeEntry writes, and falls back to the general JSON reader through decodeAnyLayout.
 * Both paths end in makeEntry, so they accept the same values. Each change bumps saveRequests_ and
 * posts a snapshot to writer_, where only the latest request writes. flush runs at quit, on
 * termination and on destruction.
 */
#include "core/TranscriptionHistory.h"

#include "base/TerminationSignals.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {
// Timestamps are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceMSecs = 978307200000LL;
// About 300,000 years either way: beyond it a number is no date QDateTime can hold.
constexpr double maxSeconds = 1e13;

QDateTime wallNow() {
    return Platform::get<Clock>().wallNow();
}

// Checks the 8-4-4-4-12 form: exactly 36 characters, dashes at 8, 13, 18 and 23, and hex digits in
// either case everywhere else.
bool isUuidText(QAnyStringView text) {
    if (text.size() != 36) return false;
    const QString s = text.toString();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex) return false;
    }
    return true;
}

// One entry from its stored fields; nullopt for values no entry can hold.
std::optional<TranscriptionEntry> makeEntry(QAnyStringView id, double seconds, QString raw, QString polished,
                                            QString mode, double duration, double count) {
    // The negated comparison also rejects a NaN timestamp. A count with a fraction, such as 2.5,
    // rejects the whole entry, and so does a NaN count.
    if (!isUuidText(id) || !(std::abs(seconds) < maxSeconds) || count != std::floor(count))
        return std::nullopt;
    // A word takes at least one character: a negative count, or one above the
    // text's length, is no count of this text and is made anew from it.
    const int words =
        count >= 0 && count <= polished.size() ? static_cast<int>(count) : ::wordCount(polished);
    return TranscriptionEntry{
        QUuid::fromString(id),
        QDateTime::fromMSecsSinceEpoch(referenceMSecs + std::llround(seconds * 1000), Qt::UTC),
        std::move(raw),
        std::move(polished),
        std::move(mode),
        duration,
        words,
    };
}

std::optional<TranscriptionEntry> decodeEntry(const QJsonObject& o) {
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue timestamp = o.value(QLatin1String("timestamp"));
    const QJsonValue rawText = o.value(QLatin1String("rawText"));
    const QJsonValue polishedText = o.value(QLatin1String("polishedText"));
    const QJsonValue mode = o.value(QLatin1String("mode"));
    const QJsonValue duration = o.value(QLatin1String("duration"));
    const QJsonValue storedCount = o.value(QLatin1String("wordCount"));
    // Every field must be present with its JSON type. One missing or mistyped field rejects the
    // entry.
    if (!id.isString() || !timestamp.isDouble() || !rawText.isString() || !polishedText.isString() ||
        !mode.isString() || !duration.isDouble() || !storedCount.isDouble())
        return std::nullopt;
    return makeEntry(id.toString(), timestamp.toDouble(), rawText.toString(), polishedText.toString(),
                     mode.toString(), duration.toDouble(), storedCount.toDouble());
}

// Reads the exact layout encode() writes (no blanks, keys in its order)
// without building a JSON document, which is most of a load's time. Anything
// else, or anything it is unsure of, it leaves to the general reader.
class WrittenLayoutReader {
  public:
    explicit WrittenLayoutReader(const QByteArray& bytes)
        : p_(bytes.constData()), end_(bytes.constData() + bytes.size()) {}

    // Any mismatch returns nullopt rather than a partial list, so decode can hand the same bytes
    // to the general reader.
    std::optional<QList<TranscriptionEntry>> entries() {
        QList<TranscriptionEntry> out;
        // Reserving maxEntries avoids regrowth for a history at its cap. A longer file still
        // appends past it.
        out.reserve(TranscriptionHistory::maxEntries);
        if (!literal("[")) return std::nullopt;
        // An empty array is accepted only when nothing follows it.
        if (literal("]")) return p_ == end_ ? std::optional(out) : std::nullopt;
        do {
            std::optional<TranscriptionEntry> e = entry();
            if (!e) return std::nullopt;
            out.append(std::move(*e));
        } while (literal(","));
        // Any byte after the closing bracket, even a newline, sends the file to the general
        // reader.
        if (!literal("]") || p_ != end_) return std::nullopt;
        return out;
    }

  private:
    std::optional<TranscriptionEntry> entry() {
        QByteArrayView id;
        double seconds, duration, count;
        QString raw, polished, mode;
        // The id is taken as exactly 36 raw bytes followed by a quote, with no escape decoding.
        // isUuidText in makeEntry then checks those bytes.
        if (!literal("{\"id\":\"") || end_ - p_ < 37 || p_[36] != '"') return std::nullopt;
        id = QByteArrayView(p_, 36);
        p_ += 37;
        // Keys must come in encodeEntry's order with no whitespace. Any other order fails here and
        // is left to the general reader.
        if (!literal(",\"timestamp\":") || !number(seconds) || !literal(",\"rawText\":") || !string(raw) ||
            !literal(",\"polishedText\":") || !string(polished) || !literal(",\"mode\":") || !string(mode) ||
            !literal(",\"duration\":") || !number(duration) || !literal(",\"wordCount\":") ||
            !number(count) || !literal("}"))
            return std::nullopt;
        // The id's characters are checked there; only ASCII ones can pass.
        return makeEntry(QLatin1StringView(id), seconds, std::move(raw), std::move(polished), std::move(mode),
                         duration, count);
    }

    bool literal(std::string_view s) {
        if (end_ - p_ < qsizetype(s.size()) || std::memcmp(p_, s.data(), s.size()) != 0) return false;
        p_ += s.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // A JSON number, valued as the general reader values it (which keeps a
    // whole number as an integer, so no zero is negative).
    bool number(double& out) {
        // This follows JSON's number grammar before from_chars converts the scanned span: no
        // leading '+', and digits are required after '.' and after the exponent sign.
        const char* const start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // A leading 0 stands alone. In 012 only the 0 is taken, and the next literal check then
        // fails.
        if (*p_ == '0')
            ++p_;
        else
            while (p_ != end_ && digit(*p_))
                ++p_;
        if (p_ != end_ && *p_ == '.') {
            if (++p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            if (++p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        const auto r = std::from_chars(start, p_, out);
        // Values out of range such as 1e999, and any infinity, fail here, leaving the file to the
        // general reader.
        if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(out)) return false;
        // Assigning 0 replaces a negative zero such as -0.0 with positive zero.
        if (out == 0) out = 0;
        return true;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(char32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hexValue(p_[i]);
            if (v < 0) return false;
            // Example: "00e9" gives 0xe9, since each digit shifts the total four bits left.
            out = out << 4 | char32_t(v);
        }
        p_ += 4;
        return true;
    }

    // One well-formed UTF-8 sequence starting at p_ (past its lead byte on
    // return); noncharacters and the like are left to the general reader.
    bool utf8Sequence() {
        // Lead bytes C2–DF, E0–EF and F0–F4 start 2-, 3- and 4-byte sequences. C0, C1, F5 and
        // above never start a valid sequence.
        const auto b0 = static_cast<unsigned char>(*p_);
        int more;
        char32_t c;
        if (b0 >= 0xc2 && b0 <= 0xdf)
            more = 1, c = b0 & 0x1f;
        else if (b0 >= 0xe0 && b0 <= 0xef)
            more = 2, c = b0 & 0x0f;
        else if (b0 >= 0xf0 && b0 <= 0xf4)
            more = 3, c = b0 & 0x07;
        else
            return false;
        // At least more + 1 bytes must remain, counting the lead byte itself.
        if (end_ - p_ <= more) return false;
        for (int i = 1; i <= more; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if ((b & 0xc0) != 0x80) return false;
            c = c << 6 | (b & 0x3f);
        }
        static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // This rejects overlong forms (E0 80 80 decodes below 0x800), surrogates, values past
        // U+10FFFF, the noncharacters FDD0–FDEF and any value ending in FFFE or FFFF.
        if (c < least[more] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || (c >= 0xfdd0 && c <= 0xfdef) ||
            (c & 0xfffe) == 0xfffe)
            return false;
        p_ += more + 1;
        return true;
    }

    static void appendUtf8(QByteArray& out, char32_t c) {
        // Callers pass only checked scalar values. A surrogate pair has already been combined into
        // one value before it reaches this.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | c >> 6);
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3f));
            out += char(0x80 | (c >> 6 & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }

    bool string(QString& out) {
        if (!literal("\"")) return false;
        const char* run = p_; // bytes not yet copied to scratch_
        bool escaped = false;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            // A raw control character below 0x20 must be escaped in JSON, so one found here fails.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8Sequence()) return false;
                continue;
            }
            if (c != '\\') {
                ++p_;
                continue;
            }
            // scratch_ is reused across strings and cleared only at a string's first escape. A
            // string with no escapes is decoded straight from the buffer.
            if (!escaped) scratch_.clear();
            escaped = true;
            // The plain run up to the backslash is copied before the escape's own bytes.
            scratch_.append(run, p_ - run);
            if (++p_ == end_) return false;
            const char e = *p_++;
            char32_t u;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                scratch_ += e;
                break;
            case 'b':
                scratch_ += '\b';
                break;
            case 'f':
                scratch_ += '\f';
                break;
            case 'n':
                scratch_ += '\n';
                break;
            case 'r':
                scratch_ += '\r';
                break;
            case 't':
                scratch_ += '\t';
                break;
            case 'u':
                if (!hex4(u) || u == 0 || (u >= 0xdc00 && u <= 0xdfff)) return false;
                if (u >= 0xd800 && u <= 0xdbff) {
                    char32_t low;
                    if (!literal("\\u") || !hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
                    u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
                }
                // This applies the same noncharacter rule as utf8Sequence, so an escaped character
                // and its raw bytes are treated alike.
                if ((u >= 0xfdd0 && u <= 0xfdef) || (u & 0xfffe) == 0xfffe) return false;
                appendUtf8(scratch_, u);
                break;
            default:
                return false;
            }
            run = p_;
        }
        // Running out of input before the closing quote fails.
        if (p_ == end_) return false;
        if (escaped) {
            scratch_.append(run, p_ - run);
            out = QString::fromUtf8(scratch_);
        } else {
            out = QString::fromUtf8(run, p_ - run);
        }
        ++p_;
        return true;
    }

    const char* p_;
    const char* const end_;
    QByteArray scratch_;
};

void encodeEntry(QByteArray& out, const TranscriptionEntry& e) {
    out += "{\"id\":";
    // Ids are written uppercase without braces, which is the 36 characters entry() expects.
    JsonFileStore::appendString(out, e.id.toString(QUuid::WithoutBraces).toUpper());
    out += ",\"timestamp\":";
    // The value is milliseconds since the reference divided by 1000, so makeEntry's llround reads
    // back the same millisecond.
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

// Splits on the space character only: "a  b" counts 2, while a tab or a newline does not separate
// words.
int wordCount(const QString& text) {
    int n = 0;
    for (const auto piece : QStringTokenizer(text, u' ', Qt::SkipEmptyParts)) {
        Q_UNUSED(piece);
        ++n;
    }
    return n;
}

TranscriptionHistory& TranscriptionHistory::shared() {
    // The instance is never deleted, so its destructor never runs. Its saves are flushed only
    // through aboutToQuit and the termination hook.
    static TranscriptionHistory* const instance = new TranscriptionHistory();
    return *instance;
}

TranscriptionHistory::TranscriptionHistory(const QString& path, QObject* parent)
    : QObject(parent), file_(path, QStringLiteral("history.json"), maxFileBytes) {
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &TranscriptionHistory::flush);
        TerminationSignals::atExitWhileRunning(this, [this] { flush(); });
    }
    // A missing or undecodable file leaves the history empty and emits nothing.
    if (auto entries = file_.load(&TranscriptionHistory::decode)) {
        entries_ = std::move(*entries);
        emit entriesChanged();
    }
}

void TranscriptionHistory::add(const QString& raw, const QString& polished, const QString& mode,
                               double duration) {
    entries_.prepend(TranscriptionEntry{QUuid::createUuid(), wallNow(), raw, polished, mode, duration,
                                        ::wordCount(polished)});
    emit entriesChanged();
    // Prepending and then trimming drops the oldest entry. entriesChanged fires once for the add
    // and again for the trim.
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
    // Today starts at local midnight, not UTC midnight.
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
    // The fast reader returns the whole list or nothing, so the general reader starts over on the
    // same bytes.
    if (auto entries = WrittenLayoutReader(json).entries()) return entries;
    return decodeAnyLayout(json);
}

std::optional<QList<TranscriptionEntry>> TranscriptionHistory::decodeAnyLayout(const QByteArray& json) {
    return JsonFileStore::decodeArray(json, &decodeEntry);
}

QByteArray TranscriptionHistory::encode(const QList<TranscriptionEntry>& entries) {
    return JsonFileStore::encodeArray(entries, &encodeEntry);
}

TranscriptionHistory::~TranscriptionHistory() {
    flush();
}

void TranscriptionHistory::flush() {
    writer_.flush();
}

void TranscriptionHistory::save() {
    // The disk's sync takes milliseconds; the dictation that added the entry
    // does not wait for it.
    const quint64 request = ++saveRequests_;
    // The list is captured by value, so the job writes the state as of this call, whatever changes
    // follow.
    writer_.post([this, request, entries = entries_] {
        if (request == saveRequests_.load()) file_.save(encode(entries));
    });
}
