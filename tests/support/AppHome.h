#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// Folders of a test's own for a run of the real binary: a home with its
// config and data folders and a private runtime folder (the single-instance
// socket), so runs never meet the user's app or each other.
class AppHome {
  public:
    AppHome() {
        QFile::setPermissions(runtime_.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString path() const { return home_.path(); }
    QString filePath(const QString& relative) const { return home_.filePath(relative); }
    QString runtimePath() const { return runtime_.path(); }

    // The environment for the app on `display` (none: no X11 display at all).
    QProcessEnvironment environment(const QString& display = QString()) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty())
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        return env;
    }
    // The app's debug log so far.
    QString log() const {
        QFile f(home_.filePath(QStringLiteral(".local/share/Brindlewave/debug.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Starts a tray host (trayer) on the environment's display; false when it did not start.
    static bool startTrayHost(QProcess& host, const QProcessEnvironment& env) {
        host.setProcessEnvironment(env);
        host.start(QStringLiteral("/usr/bin/trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                    QStringLiteral("--width"), QStringLiteral("100"), QStringLiteral("--height"),
                    QStringLiteral("24")});
        return host.waitForStarted();
    }
    // Ends a process the test started: asked first, then killed.
    static void end(QProcess& process, int msecs = 20000) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(msecs)) {
            process.kill();
            process.waitForFinished();
        }
    }

  private:
    QTemporaryDir home_, runtime_;
};
