#include "app/BrindlewaveApp.h"
#include "base/Log.h"
#include "base/SingleInstance.h"
#include "core/AppSettings.h"
#include "core/StartupManager.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Every service answers from here on; the Linux set replaces what works below.
    installUnavailablePlatform();

    QString url;
    for (const QString& arg : QApplication::arguments().mid(1))
        if (arg.startsWith(QLatin1String("brindlewave:"), Qt::CaseInsensitive)) url = arg;

    // A running instance takes the request (or just stays the only one).
    const QString socketPath = SingleInstance::defaultSocketPath();
    if (SingleInstance::sendToRunning(socketPath, url)) return 0;
    SingleInstance instance(socketPath);
    instance.listen();

    installLinuxPlatform();
    AppSettings::shared().loadKeys({});
    BrindlewaveApp shell;
    StartupManager& startup = StartupManager::shared();
    QObject::connect(&instance, &SingleInstance::messageReceived, &startup, &StartupManager::receiveURL);
    if (!url.isEmpty()) startup.receiveURL(url);

    return app.exec();
}
