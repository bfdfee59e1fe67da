#include "platform/linux/LinuxPlatform.h"

#include "platform/Platform.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtSoundPlayer.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/XdgLocations.h"
#include "platform/linux/XdgLoginItem.h"

#include <QCoreApplication>

void installLinuxPlatform() {
    Q_INIT_RESOURCE(resources);
    Platform::install<Clock>(std::make_shared<SystemClock>());
    Platform::install<Locations>(std::make_shared<XdgLocations>());
    Platform::install<Keychain>(std::make_shared<SecretServiceKeychain>());
    Platform::install<SoundPlayer>(std::make_shared<QtSoundPlayer>());
    Platform::install<Permissions>(std::make_shared<LinuxPermissions>());
    Platform::install<Workspace>(std::make_shared<LinuxWorkspace>());
    Platform::install<LoginItem>(std::make_shared<XdgLoginItem>(QCoreApplication::applicationFilePath()));
}
