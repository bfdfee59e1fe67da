#include "core/URLRequest.h"

#include "base/URLQueryItems.h"

#include <QUrl>

namespace {
// The host exactly as written: QUrl lower-cases host names, and the host is
// compared case-sensitively.
QString rawHost(const QString& text) {
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0) return QString();
    qsizetype end = text.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype i = text.indexOf(stop, start + 3);
        if (i >= 0 && i < end) end = i;
    }
    QString authority = text.mid(start + 3, end - start - 3);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) authority = authority.mid(at + 1);
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0 && !authority.contains(u']')) authority = authority.left(colon);
    return QUrl::fromPercentEncoding(authority.toUtf8());
}
} // namespace

URLRequest URLRequest::read(const QString& text) {
    URLRequest request;
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) return request;
    request.host = rawHost(text);
    const auto items = queryItems(url);
    request.path = items ? items->value(QStringLiteral("path")) : QString();
    if (request.path.isEmpty()) {
        request.outcome = Outcome::NoPath;
        return request;
    }
    // Only a whole absolute path may reach the file job and its programs (QDir
    // would also take Qt's resource prefix ":" for one).
    if (!request.path.startsWith(u'/') || request.path.contains(QChar(u'\0'))) {
        request.outcome = Outcome::NotAbsolute;
        return request;
    }
    request.outcome = Outcome::Accepted;
    return request;
}
