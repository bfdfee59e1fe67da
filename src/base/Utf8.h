#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace Utf8 {
// Strict decoding: bytes that are not valid UTF-8 give no text at all, never
// replacement characters.
inline std::optional<QString> decode(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The first `count` characters as a reader counts them (grapheme clusters:
// an emoji or an accented letter is never cut); the whole text when shorter.
inline QString firstCharacters(const QString& text, int count) {
    if (count <= 0) return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        end = finder.toNextBoundary();
        if (end < 0) return text;
    }
    return text.left(end);
}

// The text cut to at most `limit` UTF-16 units, at the last whole character
// (grapheme cluster) that fits; the whole text when shorter. Only the units
// around the cut are looked at, so the work does not grow with the text.
inline QString startWithin(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    if (limit <= 0) return QString();
    // Whether a cluster ends at `limit` depends on the units just before and the one after it.
    const qsizetype from = std::max<qsizetype>(0, limit - 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, limit + 1 - from);
    finder.setPosition(limit - from);
    qsizetype end = finder.isAtBoundary() ? limit : from + finder.toPreviousBoundary();
    if (end <= from) end = limit - (text.at(limit - 1).isHighSurrogate() ? 1 : 0);
    return text.left(end);
}
} // namespace Utf8
