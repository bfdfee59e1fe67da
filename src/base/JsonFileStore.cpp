#include "base/JsonFileStore.h"

#include "base/FileTree.h"
#include "base/Log.h"
#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The name a save writes before it replaces the store.
constexpr char stagingSuffix[] = ".saving";

bool existsOrDangling(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

JsonFileStore::JsonFileStore(const QString& path, const QString& fileName, qint64 maxBytes)
    : path_(path.isEmpty() ? Platform::get<Locations>().appSupportDir() + u'/' + fileName : path),
      maxBytes_(maxBytes) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    removeStaleSaves();
}

void JsonFileStore::removeStaleSaves() const {
    // What a save killed half-way leaves beside the store: its staging file,
    // or QSaveFile's temporary file for it. Nothing else is ours: a user's
    // "<name>.backup" stays. One instance runs per user, so no save of ours is
    // under way while a store is being made.
    FileTree::removeUnfinishedSaves(path_ + QLatin1String(stagingSuffix), true);
}

std::optional<QByteArray> JsonFileStore::readFile() {
    if (!existsOrDangling(path_)) return std::nullopt;
    keepAside_ = true; // until the file has been read
    // Opened without blocking and checked on the open descriptor: a FIFO or a
    // device at the store's place would hang the read or never end it.
    const QByteArray name = QFile::encodeName(path_);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes_) {
        ::close(fd);
        Log::write(QStringLiteral("%1 is %2; not read")
                       .arg(path_, S_ISREG(st.st_mode) ? QStringLiteral("larger than %1 bytes").arg(maxBytes_)
                                                       : QStringLiteral("not a regular file")));
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // The size is checked again while reading: the file may grow meanwhile.
    // (read() sets aside as many bytes as it is asked for.)
    QByteArray bytes = file.read(std::min<qint64>(st.st_size, maxBytes_) + 1);
    while (bytes.size() <= maxBytes_ && !file.atEnd() && file.error() == QFileDevice::NoError) {
        const QByteArray more = file.read(std::min<qint64>(64 * 1024, maxBytes_ + 1 - bytes.size()));
        if (more.isEmpty()) break;
        bytes += more;
    }
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes_) return std::nullopt;
    keepAside_ = false;
    return bytes;
}

std::optional<QJsonArray> JsonFileStore::parseArray(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    return doc.array();
}

bool JsonFileStore::moveAside() {
    const QDateTime now = Platform::get<Clock>().wallNow();
    const QString base =
        path_ + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; existsOrDangling(target); ++n)
        target = base + u'-' + QString::number(n);
    if (!QFile::rename(path_, target)) {
        // Gone in the meantime: nothing left to keep.
        if (!existsOrDangling(path_)) {
            keepAside_ = false;
            return true;
        }
        return false;
    }
    keepAside_ = false;
    Log::write(QStringLiteral("Moved unreadable %1 aside to %2").arg(path_, target));
    return true;
}

bool JsonFileStore::save(const QByteArray& json) {
    if (keepAside_ && !moveAside()) return false;
    // Through a symbolic link the file it names is replaced, as QSaveFile does.
    const QString finalPath = FileTree::saveTarget(path_);
    const QFileInfo target(finalPath);
    // Written whole under a name of our own, then renamed over the store: what
    // a killed save leaves is told apart from the user's files by that name.
    const QString staging = finalPath + QLatin1String(stagingSuffix);
    QFile::remove(staging); // a killed save's, or whatever took the name
    QSaveFile file(staging);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Dictated text is private to the user, like the log; a store the user
    // opened to others keeps its permissions.
    file.setPermissions(target.exists() ? target.permissions()
                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(json) != json.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) return false;
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        QFile::remove(staging);
        return false;
    }
    return true;
}

void JsonFileStore::appendString(QByteArray& out, QStringView text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    const char* run = utf8.constData(); // start of the bytes not yet copied
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        const char c = *p;
        const char* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '/':
            escape = "\\/";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20) continue;
        }
        out.append(run, p - run);
        run = p + 1;
        if (escape) {
            out += escape;
        } else {
            const char u[] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xf], hex[c & 0xf]};
            out.append(u, sizeof u);
        }
    }
    out.append(run, end - run);
    out += '"';
}

void JsonFileStore::appendNumber(QByteArray& out, double value) {
    // JSON has no NaN or infinity; such a value would make the whole file unwritable.
    if (!std::isfinite(value)) value = 0;
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr - buf);
}
