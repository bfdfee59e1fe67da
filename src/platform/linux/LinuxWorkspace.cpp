#include "platform/linux/LinuxWorkspace.h"

#include "core/Log.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

bool LinuxWorkspace::openUrl(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

void LinuxWorkspace::openSettingsPane(SettingsPane pane) {
    // Linux has no privacy pane for either; the sound settings are the nearest
    // place where the microphone is chosen.
    struct Candidate {
        const char* program;
        QStringList args;
    };
    const Candidate candidates[] = {
        {"/usr/bin/gnome-control-center", {QStringLiteral("sound")}},
        {"/usr/bin/pavucontrol", {QStringLiteral("--tab=4")}},
        {"/usr/bin/systemsettings", {QStringLiteral("kcm_pulseaudio")}},
    };
    for (const auto& c : candidates) {
        const QString program = QString::fromLatin1(c.program);
        if (QFileInfo(program).isExecutable()) {
            QProcess::startDetached(program, c.args);
            return;
        }
    }
    Log::write(pane == SettingsPane::Microphone
                   ? QStringLiteral("PermissionManager: no sound settings program found for the microphone")
                   : QStringLiteral("PermissionManager: no settings program found for keyboard access"));
}

QString LinuxWorkspace::frontmostApplicationId() const { return QString(); }
