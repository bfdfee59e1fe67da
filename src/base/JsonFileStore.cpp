#include "base/JsonFileStore.h"

#include "base/Log.h"
#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <charconv>
#include <cmath>

namespace {
bool existsOrDangling(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

JsonFileStore::JsonFileStore(const QString& path, const QString& fileName)
    : path_(path.isEmpty() ? Platform::get<Locations>().appSupportDir() + u'/' + fileName : path) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
}

std::optional<QJsonArray> JsonFileStore::readArray() {
    keepAside_ = false;
    if (!existsOrDangling(path_)) return std::nullopt;
    keepAside_ = true; // until the whole file has been read and parsed
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    keepAside_ = false;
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
    const bool isNew = !existsOrDangling(path_);
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(json) != json.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) return false;
    // Dictated text is private to the user, like the log.
    if (isNew) QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
