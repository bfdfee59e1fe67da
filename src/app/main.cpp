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
#include <cstring>

namespace {
constexpr char kUsage[] =
    "Usage: brindlewave [brindlewave://transcribe?path=FILE]\n"
    "Push-to-talk dictation from the system tray. Given a brindlewave:// link while the app runs,\n"
    "hands it to the running app and exits; started again without one, brings its window back.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";
} // namespace

int main(int argc, char** argv) {
    // Answered before anything starts, so they work without a display too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Brindlewave %s\n", BRINDLEWAVE_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken its own options (-display, -session...) out by now.
    QString url;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (!SingleInstance::isRequest(arg)) {
            std::fprintf(stderr, "brindlewave: unknown argument: %s\n\n%s", qPrintable(arg), kUsage);
            return 2;
        }
        url = arg;
    }

    // Logout and a terminal's Ctrl+C end the app as its Quit does.
    TerminationSignals::install();
    // Every service answers from here on; the Linux set replaces what works below.
    installUnavailablePlatform();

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
