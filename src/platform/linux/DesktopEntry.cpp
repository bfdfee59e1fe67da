/*
 * Renders the desktop entry from the resource template, quoting the executable into @EXEC@, and
 * keeps the entry and the icon in the user's data folder, rewriting each only when its bytes
 * differ. registerUrlScheme chains the steps: it renders the entry, installs the icon, writes the
 * entry, and runs the program Endpoints names as xdgMime only when the entry changed or
 * mimeapps.list does not already name it the scheme's default.
 */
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
    QFile entry(QStringLiteral(":/desktop/brindlewave.desktop.in"));
    if (!entry.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(entry.readAll())
        .replace(QStringLiteral("@EXEC@"), DesktopExec::quoteArgument(executable));
}

QString iconPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/icons/hicolor/scalable/apps/brindlewave.svg");
}

namespace {
// Replaces `file` with `bytes` unless it holds them already; true when it holds them now.
bool writeWhenDifferent(const QString& file, const QByteArray& bytes, bool* changed = nullptr) {
    QFile existing(file);
    // A missing or unreadable file counts as different, so it gets written.
    const bool current = existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes;
    // Set before any write, so a caller sees true even when the write below then fails.
    if (changed) *changed = !current;
    if (current) return true;
    existing.close();
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(bytes);
    return out.commit();
}
} // namespace

bool installIcon() {
    QFile icon(QStringLiteral(":/icons/brindlewave.svg"));
    if (!icon.open(QIODevice::ReadOnly)) return false;
    return writeWhenDifferent(iconPath(), icon.readAll());
}

bool isDefaultHandler() {
    QFile list(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/mimeapps.list"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    bool inDefaults = false;
    while (!list.atEnd()) {
        // Trimmed so surrounding spaces do not stop a match; a line over 64 KiB is read in pieces.
        const QByteArray line = list.readLine(64 * 1024).trimmed();
        if (line.startsWith('[')) {
            inDefaults = line == "[Default Applications]";
        } else if (inDefaults && line.startsWith("x-scheme-handler/brindlewave=")) {
            // Only the first entry of the list counts, and the first matching key ends the search:
            // "brindlewave.desktop;other.desktop;" gives true, "other.desktop;brindlewave.desktop"
            // gives false.
            return line.mid(line.indexOf('=') + 1).split(';').first().trimmed() == "brindlewave.desktop";
        }
    }
    return false;
}

bool registerUrlScheme(const QString& executable) {
    const QByteArray wanted = contents(executable).toUtf8();
    if (wanted.isEmpty()) return false;
    // A missing icon shows a blank in menus, never stops the handler.
    installIcon();
    bool changed = false;
    if (!writeWhenDifferent(path(), wanted, &changed)) return false;
    // Starting the desktop's tool costs a launch tens of milliseconds: only when needed.
    if (!changed && isDefaultHandler()) return true;
    const QString xdgMime = Endpoints::get().xdgMime;
    if (!QFileInfo(xdgMime).isExecutable()) return false;
    // True means only that the program started; it runs unwaited, so its own failure is not seen
    // here.
    return QProcess::startDetached(xdgMime, {QStringLiteral("default"), QStringLiteral("brindlewave.desktop"),
                                             QStringLiteral("x-scheme-handler/brindlewave")});
}

} // namespace DesktopEntry
