#include "platform/linux/DesktopEntry.h"

#include "base/DesktopExec.h"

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

bool registerUrlScheme(const QString& executable) {
    const QString file = path();
    const QByteArray wanted = contents(executable).toUtf8();
    QFile existing(file);
    if (!(existing.open(QIODevice::ReadOnly) && existing.readAll() == wanted)) {
        existing.close();
        if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(wanted);
        if (!out.commit()) return false;
    }
    const QString xdgMime = QStringLiteral("/usr/bin/xdg-mime");
    if (!QFileInfo(xdgMime).isExecutable()) return false;
    return QProcess::startDetached(xdgMime, {QStringLiteral("default"), QStringLiteral("brindlewave.desktop"),
                                             QStringLiteral("x-scheme-handler/brindlewave")});
}

} // namespace DesktopEntry
