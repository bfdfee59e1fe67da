#include "platform/linux/LinuxPlatform.h"

#include "platform/Platform.h"
#include "platform/linux/DBusNotifier.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/PulseOutputVolume.h"
#include "platform/linux/QtSoundPlayer.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/XTestSyntheticKeys.h"
#include "platform/linux/XdgLocations.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/linux/XdotoolKeystroke.h"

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
    Platform::install<KeyEventSource>(std::make_shared<X11KeyEventSource>());
    Platform::install<SyntheticKeys>(std::make_shared<XTestSyntheticKeys>());
    Platform::install<KeystrokeFallback>(std::make_shared<XdotoolKeystroke>());
    Platform::install<OutputVolume>(std::make_shared<PulseOutputVolume>());
    Platform::install<Notifier>(std::make_shared<DBusNotifier>());
}
