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
} // namespace

namespace Log {

void write(const QString& message) {
    // One message is one line: a line break inside a logged value (a path from
    // a link, say) must not start a line of its own that looks like ours.
    QString text = message;
    text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(QChar(0x2028), QStringLiteral("\\u2028"))
        .replace(QChar(0x2029), QStringLiteral("\\u2029"))
        .replace(QChar(0x85), QStringLiteral("\\u0085"));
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

QString path() {
    QMutexLocker lock(&mutex());
    return pathLocked();
}

void resetLocation() {
    QMutexLocker lock(&mutex());
    cachedPath().clear();
}

} // namespace Log
