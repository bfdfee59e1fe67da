/*
 * Manages the autostart desktop entry in the user's config folder. isEnabled reads it, and
 * setEnabled writes a fresh entry or deletes it. followExecutable rewrites only the Exec line when
 * it names another program. Writes go through QSaveFile, so a failed write leaves the old file as
 * it was.
 */
#include "platform/linux/XdgLoginItem.h"

#include "base/DesktopExec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

XdgLoginItem::XdgLoginItem(QString executable) : executable_(std::move(executable)) {}

QString XdgLoginItem::autostartPath() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           QStringLiteral("/autostart/brindlewave.desktop");
}

bool XdgLoginItem::isEnabled() const {
    QFile f(autostartPath());
    // A missing or unreadable file counts as disabled; a file that is there counts as enabled
    // unless a Hidden line says true.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1String("Hidden="))) {
            // mid(7) drops the seven characters of "Hidden=", so "Hidden= TRUE" trims to TRUE and
            // matches case-insensitively.
            if (line.mid(7).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return false;
        }
    }
    return true;
}

bool XdgLoginItem::followExecutable() {
    // A disabled or absent entry is left alone and counts as success.
    if (!isEnabled()) return true;
    const QString path = autostartPath();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    const QByteArray wanted = QByteArrayLiteral("Exec=") + DesktopExec::quoteArgument(executable_).toUtf8();
    auto exec = std::find_if(lines.begin(), lines.end(),
                             [](const QByteArray& line) { return line.startsWith("Exec="); });
    // Only the first Exec= line is compared and replaced; a file without one is left untouched.
    if (exec == lines.end() || *exec == wanted) return true;
    *exec = wanted;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(lines.join('\n'));
    return out.commit();
}

bool XdgLoginItem::setEnabled(bool enabled, QString* error) {
    const QString path = autostartPath();
    if (!enabled) {
        // Also checks for a symlink, because exists follows the link and is false for a dangling
        // one, which must still be removed.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
        if (!QFile::remove(path)) {
            if (error) *error = QStringLiteral("Could not remove %1").arg(path);
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) *error = QStringLiteral("Could not create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    const QByteArray body =
        QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Brindlewave\n"
                          "Comment=Push-to-talk dictation\nExec=") +
        DesktopExec::quoteArgument(executable_).toUtf8() +
        QByteArrayLiteral("\nIcon=brindlewave\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    f.write(body);
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}
