/*
 * Installs one implementation for each platform interface: the system clock and Qt's standard
 * folders, and the Unavailable classes for every other service.
 */
#include "platform/unavailable/UnavailablePlatform.h"

#include "platform/Platform.h"
#include "platform/unavailable/StandardLocations.h"
#include "platform/unavailable/SystemClock.h"
#include "platform/unavailable/UnavailableAudioInput.h"
#include "platform/unavailable/UnavailableKeyEventSource.h"
#include "platform/unavailable/UnavailableKeyboardLayout.h"
#include "platform/unavailable/UnavailableKeychain.h"
#include "platform/unavailable/UnavailableKeystrokeFallback.h"
#include "platform/unavailable/UnavailableLoginItem.h"
#include "platform/unavailable/UnavailableNotifier.h"
#include "platform/unavailable/UnavailableOutputVolume.h"
#include "platform/unavailable/UnavailablePermissions.h"
#include "platform/unavailable/UnavailableSoundPlayer.h"
#include "platform/unavailable/UnavailableSyntheticKeys.h"
#include "platform/unavailable/UnavailableWorkspace.h"

void installUnavailablePlatform() {
    // SystemClock starts its elapsed timer when it is built, so now() counts seconds from this
    // call.
    Platform::install<Clock>(std::make_shared<SystemClock>());
    Platform::install<Locations>(std::make_shared<StandardLocations>());
    // Its answers are posted through QCoreApplication::instance(), so keychain jobs belong after
    // the application object exists.
    Platform::install<Keychain>(std::make_shared<UnavailableKeychain>());
    Platform::install<SoundPlayer>(std::make_shared<UnavailableSoundPlayer>());
    // Built with no notice, so sessionNotice() gives an empty string. The microphone reports
    // Authorized, and a request is answered true at once.
    Platform::install<Permissions>(std::make_shared<UnavailablePermissions>());
    Platform::install<Workspace>(std::make_shared<UnavailableWorkspace>());
    Platform::install<LoginItem>(std::make_shared<UnavailableLoginItem>());
    // start() returns false, so no hotkey is watched and no handler is ever called.
    Platform::install<KeyEventSource>(std::make_shared<UnavailableKeyEventSource>());
    Platform::install<SyntheticKeys>(std::make_shared<UnavailableSyntheticKeys>());
    Platform::install<KeystrokeFallback>(std::make_shared<UnavailableKeystrokeFallback>());
    Platform::install<OutputVolume>(std::make_shared<UnavailableOutputVolume>());
    // It lists no devices, and open() returns null, so a capture never begins.
    Platform::install<AudioInput>(std::make_shared<UnavailableAudioInput>());
    Platform::install<Notifier>(std::make_shared<UnavailableNotifier>());
    Platform::install<KeyboardLayout>(std::make_shared<UnavailableKeyboardLayout>());
}
