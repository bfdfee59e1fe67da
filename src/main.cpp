/*
 * Starts the Qt application, names it for settings storage, installs the platform services, loads
 * the keys and runs the event loop.
 */
#include "core/AppSettings.h"
#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    // Closing the last window then does not end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    installLinuxPlatform();
    AppSettings::shared().loadKeys([] {});
    return app.exec();
}
