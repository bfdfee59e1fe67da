/*
 * Types the paste shortcut by running xdotool key with --clearmodifiers inside an X11SelfInjection
 * window, so its keys count as ours. It succeeds only when the program exits normally with code 0
 * within the timeout.
 */
#include "platform/linux/XdotoolKeystroke.h"

#include "platform/Endpoints.h"
#include "platform/linux/X11SelfInjection.h"

#include <QProcess>

bool XdotoolKeystroke::typePasteShortcut(PasteShortcut shortcut) {
    const X11SelfInjection::Window window;
    QProcess process;
    process.setProgram(Endpoints::get().xdotool);
    process.setArguments({QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                          shortcut == PasteShortcut::ControlShiftV ? QStringLiteral("ctrl+shift+v")
                                                                   : QStringLiteral("ctrl+v")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeoutMs_)) return false;
    if (!process.waitForFinished(timeoutMs_)) {
        // A program that hangs is killed and given a second to be reaped before the window closes.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
