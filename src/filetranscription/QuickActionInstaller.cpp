/*
 * Installs two file-manager actions, each a shell script in the Nautilus scripts folder plus a KDE
 * service menu that runs it. installIfNeeded creates both folders and decides once whether to
 * force rewriting. It then has installWorkflow write each script and its menu through
 * writeExecutable, and records the workflow version. Without force, only absent entries are
 * written, and every write failure is dropped silently.
 */
#include "filetranscription/QuickActionInstaller.h"
#include "base/DesktopExec.h"
#include "base/FileTree.h"

#include "base/Log.h"
#include "core/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace QuickActionInstaller {
namespace {

QString dataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString serviceMenuPath(const QString& host) {
    return serviceMenusDir() + QStringLiteral("/brindlewave-") + host + QStringLiteral(".desktop");
}

// exists() follows a symlink, so a dangling one reads as absent; isSymLink still counts it as
// taken.
bool somethingAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Unless forced, an existing entry is left alone. When forced, the entry is removed first, so even
// a symlink gives way to a new regular file. QSaveFile shows the content only on commit, and mode
// 0755 is set only after a successful commit.
void writeExecutable(const QString& path, const QString& content, bool force) {
    if (somethingAt(path) && !force) return;
    if (somethingAt(path)) FileTree::remove(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(content.toUtf8());
    if (!file.commit()) return;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
}

void installWorkflow(const QString& name, const QString& host, bool force) {
    const QString scriptPath = scriptsDir() + QLatin1Char('/') + name;
    writeExecutable(scriptPath, script(host), force);
    writeExecutable(serviceMenuPath(host), serviceMenu(name, scriptPath), force);
}

} // namespace

QString scriptsDir() {
    return dataHome() + QStringLiteral("/nautilus/scripts");
}
QString serviceMenusDir() {
    return dataHome() + QStringLiteral("/kio/servicemenus");
}

// Relative arguments get $PWD prefixed, and python3 percent-encodes each path before xdg-open.
// Only %1 is filled in; the shell's $ variables stay as written.
QString script(const QString& host) {
    // The file manager may pass names relative to the folder it shows.
    return QStringLiteral("#!/bin/bash\n"
                          "for f in \"$@\"; do\n"
                          "    case \"$f\" in /*) ;; *) f=\"$PWD/$f\" ;; esac\n"
                          "    encoded=$(python3 -c \"import urllib.parse, sys; "
                          "print(urllib.parse.quote(sys.argv[1]))\" \"$f\")\n"
                          "    xdg-open \"brindlewave://%1?path=$encoded\"\n"
                          "done")
        .arg(host);
}

QString transcribeScript() {
    return script(QStringLiteral("transcribe"));
}
QString transcribeSummarizeScript() {
    return script(QStringLiteral("transcribe-summarize"));
}

// The two-argument arg fills %1 and %2 in one pass, so a % inside the name is never substituted in
// turn.
QString serviceMenu(const QString& name, const QString& scriptPath) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Service\n"
                          "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                          "MimeType=all/allfiles;application/octet-stream;\n"
                          "Actions=run;\n"
                          "\n"
                          "[Desktop Action run]\n"
                          "Name=%1\n"
                          "Icon=audio-x-generic\n"
                          "Exec=/bin/bash %2 %F\n")
        .arg(name, DesktopExec::quoteArgument(scriptPath));
}

void installIfNeeded() {
    QDir().mkpath(scriptsDir());
    QDir().mkpath(serviceMenusDir());
    // For example, a stored "1" or no stored value against "2" forces all four files to be
    // rewritten, while a stored "2" only fills in missing ones.
    const bool force =
        AppSettings::shared().value(QStringLiteral("quickActionVersion"), QString()).toString() !=
        workflowVersion;
    installWorkflow(transcribeName, QStringLiteral("transcribe"), force);
    installWorkflow(transcribeSummarizeName, QStringLiteral("transcribe-summarize"), force);
    AppSettings::shared().setValue(QStringLiteral("quickActionVersion"), workflowVersion);
    Log::write(QStringLiteral("Quick Actions installed to ~/.local/share/nautilus/scripts/ and "
                              "~/.local/share/kio/servicemenus/"));
}

} // namespace QuickActionInstaller
