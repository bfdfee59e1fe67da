#include "platform/linux/LinuxPlatform.h"

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/linux/DBusNotifier.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ModuleAudioInput.h"
#include "platform/linux/ModuleOutputVolume.h"
#include "platform/linux/ModuleSoundPlayer.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/XTestSyntheticKeys.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/linux/XdotoolKeystroke.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/unavailable/UnavailablePermissions.h"

#include <QCoreApplication>

#include <X11/Xlib.h>

X11DisplayHold::X11DisplayHold() : display_(XOpenDisplay(nullptr)) {}

X11DisplayHold::~X11DisplayHold() {
    if (display_) XCloseDisplay(display_);
}

bool x11DisplayPresent() {
    return X11DisplayHold().present();
}

void installLinuxPlatform() {
    Q_INIT_RESOURCE(resources);
    // These need no display: D-Bus, files, and the audio module (PulseAudio
    // and Qt Multimedia), which is loaded at the first sound, volume change,
    // capture or device list.
    Platform::install<Keychain>(std::make_shared<SecretServiceKeychain>());
    Platform::install<SoundPlayer>(std::make_shared<ModuleSoundPlayer>());
    Platform::install<Workspace>(std::make_shared<LinuxWorkspace>());
    auto loginItem = std::make_shared<XdgLoginItem>(QCoreApplication::applicationFilePath());
    // Launch at login starts the binary that runs now, as the desktop entry does.
    loginItem->followExecutable();
    Platform::install<LoginItem>(loginItem);
    Platform::install<OutputVolume>(std::make_shared<ModuleOutputVolume>());
    Platform::install<AudioInput>(std::make_shared<ModuleAudioInput>());
    Platform::install<Notifier>(std::make_shared<DBusNotifier>());

    const bool x11 = x11DisplayPresent();
    // XWayland gives an X11 display whose key events and synthetic keys reach
    // X11 windows only: the hotkey seems to work and then does not.
    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    const QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString notice = LinuxPermissions::sessionNoticeFor(sessionType, waylandDisplay, x11);
    if (!notice.isEmpty())
        Log::write(QStringLiteral("%1 (XDG_SESSION_TYPE=%2, WAYLAND_DISPLAY=%3)")
                       .arg(notice, sessionType, waylandDisplay));

    if (!x11) {
        Log::write(QStringLiteral("No X11 display: the hotkey, auto-paste and the frontmost application "
                                  "are not available in this session"));
        if (!notice.isEmpty())
            Platform::install<Permissions>(std::make_shared<UnavailablePermissions>(notice));
        return;
    }
    Platform::install<Permissions>(std::make_shared<LinuxPermissions>(notice));
    Platform::install<KeyEventSource>(std::make_shared<X11KeyEventSource>());
    Platform::install<SyntheticKeys>(std::make_shared<XTestSyntheticKeys>());
    Platform::install<KeystrokeFallback>(std::make_shared<XdotoolKeystroke>());
    Platform::install<KeyboardLayout>(std::make_shared<XkbKeyboardLayout>());
}
