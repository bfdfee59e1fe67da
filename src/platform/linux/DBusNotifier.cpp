#include "platform/linux/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

void DBusNotifier::notify(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The icon by its theme name and the entry it belongs to, so the desktop
    // shows the app's icon and groups the notice under the app.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("brindlewave")}};
    call << QStringLiteral("Brindlewave") << 0u << QStringLiteral("brindlewave") << title << body
         << QStringList() << hints << -1;
    bus.asyncCall(call);
}
