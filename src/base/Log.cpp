#include "base/Log.h"

#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QMutex>

#include <fcntl.h>
#include <unistd.h>

namespace {
QMutex& mutex() {
    static QMutex m;
    return m;
}
QString& cachedPath() {
    static QString p;
    return p;
}
QString pathLocked() {
    QString& p = cachedPath();
    if (p.isEmpty()) {
        const QString dir = Platform::get<Locations>().appSupportDir();
        QDir().mkpath(dir);
        p = dir + QStringLiteral("/debug.log");
    }
    return p;
}

// One message is one line, and the log stays plain text: a line break inside
// a logged value (a path from a link, say) must not start a line of its own
// that looks like ours, no control character (a NUL from a link's %00)
// reaches the file raw, and no invisible format character (a U+202E that
// shows a path reversed in a terminal, a zero-width space) hides what is there.
QString escaped(const QString& message) {
    QString text;
    text.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        char32_t code = c.unicode();
        const bool pair = c.isHighSurrogate() && i + 1 < message.size() && message.at(i + 1).isLowSurrogate();
        if (pair) code = QChar::surrogateToUcs4(c, message.at(i + 1));
        const QChar::Category category = QChar::category(code);
        if (c == u'\\')
            text += QStringLiteral("\\\\");
        else if (c == u'\n')
            text += QStringLiteral("\\n");
        else if (c == u'\r')
            text += QStringLiteral("\\r");
        else if (category == QChar::Other_Control || category == QChar::Other_Format ||
                 c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            text += pair ? QStringLiteral("\\U%1").arg(uint(code), 8, 16, QLatin1Char('0'))
                         : QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        else
            text.append(message.constData() + i, pair ? 2 : 1);
        if (pair) ++i;
    }
    return text;
}
} // namespace

namespace Log {

void write(const QString& message) {
    const QString text = escaped(message);
    const QDateTime now = Platform::get<Clock>().wallNow();
    const QByteArray line = '[' + now.toUTC().toString(Qt::ISODate).toUtf8() + "] " + text.toUtf8() + '\n';

    // One lock around open-append-close: lines from several threads never mix,
    // and two first writers cannot both create the file.
    QMutexLocker lock(&mutex());
    const QByteArray file = QFile::encodeName(pathLocked());
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data += n;
        left -= n;
    }
    ::close(fd);
}

QString excerpt(const QString& value, qsizetype limit) {
    if (value.size() <= limit) return value;
    qsizetype cut = limit;
    if (cut > 0 && value.at(cut - 1).isHighSurrogate()) --cut; // never half a character
    return value.left(cut) + QStringLiteral("… (%1 characters in all)").arg(value.size());
}

QString path() {
    QMutexLocker lock(&mutex());
    return pathLocked();
}

void resetLocation() {
    QMutexLocker lock(&mutex());
    cachedPath().clear();
}

} // namespace Log
