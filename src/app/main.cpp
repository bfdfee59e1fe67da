#include "app/BrindlewaveApp.h"
#include "base/Log.h"
#include "base/SingleInstance.h"
#include "base/TerminationSignals.h"
#include "core/AppSettings.h"
#include "core/StartupManager.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Logout and a terminal's Ctrl+C end the app as its Quit does.
    TerminationSignals::install();
    // Every service answers from here on; the Linux set replaces what works below.
    installUnavailablePlatform();

    QString url;
    for (const QString& arg : QApplication::arguments().mid(1))
        if (SingleInstance::isRequest(arg)) url = arg;

    // A running instance takes the request (or just stays the only one).
    SingleInstance instance(SingleInstance::defaultSocketPath());
    const SingleInstance::Outcome claim = instance.claim(url);
    if (claim == SingleInstance::Outcome::HandedOver) return 0;
    if (claim == SingleInstance::Outcome::Busy) {
        // It keeps its socket, and this launch does not become a second instance.
        std::fputs("Brindlewave is running but did not answer in time; try again in a moment.\n", stderr);
        return 1;
    }

    installLinuxPlatform();
    if (claim == SingleInstance::Outcome::Unavailable)
        Log::write(QStringLiteral("Single instance: could not listen for later launches"));
    AppSettings::shared().loadKeys({});
    BrindlewaveApp shell;
    StartupManager& startup = StartupManager::shared();
    QObject::connect(&instance, &SingleInstance::messageReceived, &startup, &StartupManager::receiveURL);
    QObject::connect(&instance, &SingleInstance::activated, &shell, &BrindlewaveApp::activate);
    if (!url.isEmpty()) startup.receiveURL(url);

    return app.exec();
}
