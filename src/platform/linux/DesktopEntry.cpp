#include "platform/linux/DesktopEntry.h"

#include "base/DesktopExec.h"
#include "platform/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace DesktopEntry {

QString path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/brindlewave.desktop");
}

QString contents(const QString& executable) {
    return QStringLiteral(
               "[Desktop Entry]\nType=Application\nName=Brindlewave\nComment=Push-to-talk dictation\n"
               "Exec=%1 %u\nIcon=brindlewave\nTerminal=false\nNoDisplay=true\n"
               "MimeType=x-scheme-handler/brindlewave;\n")
        .arg(DesktopExec::quoteArgument(executable));
}

bool isDefaultHandler() {
    QFile list(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/mimeapps.list"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    bool inDefaults = false;
    while (!list.atEnd()) {
        const QByteArray line = list.readLine(64 * 1024).trimmed();
        if (line.startsWith('[')) {
            inDefaults = line == "[Default Applications]";
        } else if (inDefaults && line.startsWith("x-scheme-handler/brindlewave=")) {
            return line.mid(line.indexOf('=') + 1).split(';').first().trimmed() == "brindlewave.desktop";
        }
    }
    return false;
}

bool registerUrlScheme(const QString& executable) {
    const QString file = path();
    const QByteArray wanted = contents(executable).toUtf8();
    QFile existing(file);
    const bool current = existing.open(QIODevice::ReadOnly) && existing.readAll() == wanted;
    if (!current) {
        existing.close();
        if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(wanted);
        if (!out.commit()) return false;
    }
    // Starting the desktop's tool costs a launch tens of milliseconds: only when needed.
    if (current && isDefaultHandler()) return true;
    const QString xdgMime = Endpoints::get().xdgMime;
    if (!QFileInfo(xdgMime).isExecutable()) return false;
    return QProcess::startDetached(xdgMime, {QStringLiteral("default"), QStringLiteral("brindlewave.desktop"),
                                             QStringLiteral("x-scheme-handler/brindlewave")});
}

} // namespace DesktopEntry
