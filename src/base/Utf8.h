#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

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
} // namespace Utf8
