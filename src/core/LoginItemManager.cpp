/*
 * Reads and switches the app's start at login through the platform's LoginItem service; setEnabled
 * returns nothing and leaves success or the service's error text only in the log.
 */
#include "core/LoginItemManager.h"

#include "base/Log.h"
#include "platform/LoginItem.h"
#include "platform/Platform.h"

namespace LoginItemManager {

bool isEnabled() {
    return Platform::get<LoginItem>().isEnabled();
}

void setEnabled(bool enabled) {
    QString error;
    if (Platform::get<LoginItem>().setEnabled(enabled, &error))
        Log::write(enabled ? QStringLiteral("Login item registered")
                           : QStringLiteral("Login item unregistered"));
    else
        Log::write(QStringLiteral("Login item error: ") + error);
}

} // namespace LoginItemManager
