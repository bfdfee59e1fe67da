#include "platform/linux/XdgLoginItem.h"

#include "base/DesktopExec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

XdgLoginItem::XdgLoginItem(QString executable) : executable_(std::move(executable)) {}

QString XdgLoginItem::autostartPath() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           QStringLiteral("/autostart/brindlewave.desktop");
}

bool XdgLoginItem::isEnabled() const {
    QFile f(autostartPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1String("Hidden="))) {
            if (line.mid(7).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return false;
        }
    }
    return true;
}

bool XdgLoginItem::setEnabled(bool enabled, QString* error) {
    const QString path = autostartPath();
    if (!enabled) {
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
