/*
 * Splits the encoded query on "&", drops pieces without "=", percent-decodes each name and value,
 * and keeps the first value for each name. An invalid or queryless URL gives nothing.
 */
#include "base/URLQueryItems.h"

#include <QByteArray>

std::optional<QHash<QString, QString>> queryItems(const QUrl& url) {
    if (!url.isValid() || !url.hasQuery()) return std::nullopt;
    QHash<QString, QString> items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& piece : query.split(u'&')) {
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0) continue; // a name without a value
        const QString name = QUrl::fromPercentEncoding(piece.left(eq).toUtf8());
        const QString value = QUrl::fromPercentEncoding(piece.mid(eq + 1).toUtf8());
        // So "a=1&a=2" maps a to 1.
        if (!items.contains(name)) items.insert(name, value);
    }
    return items;
}
