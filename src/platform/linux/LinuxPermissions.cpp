/*
 * Decides whether the X11 input that the hotkey and paste need is there by opening its own display
 * connection and probing XInput2 and XTest, caching that answer after the first call, and composes
 * the Wayland notice from the session variables.
 */
#include "platform/linux/LinuxPermissions.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

bool LinuxPermissions::x11InputAvailable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int opcode = 0, event = 0, error = 0;
    bool ok = XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    if (ok) {
        int major = 2, minor = 0;
        // The request announces 2.0, and major and minor come back as the server's version, so
        // major >= 2 confirms XInput2.
        ok = XIQueryVersion(display, &major, &minor) == Success && major >= 2;
    }
    if (ok) {
        int ev = 0, er = 0, maj = 0, min = 0;
        ok = XTestQueryExtension(display, &ev, &er, &maj, &min);
    }
    XCloseDisplay(display);
    return ok;
}

bool LinuxPermissions::accessibilityTrusted() const {
    std::call_once(decided_, [this] { trusted_ = x11InputAvailable(); });
    return trusted_;
}

QString LinuxPermissions::sessionNoticeFor(const QString& sessionType, const QString& waylandDisplay,
                                           bool x11Display) {
    // Either sign alone marks Wayland: the session type "wayland" in any case, or any non-empty
    // WAYLAND_DISPLAY.
    const bool wayland =
        sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 || !waylandDisplay.isEmpty();
    if (!wayland) return QString();
    return x11Display ? QStringLiteral("Wayland session: the hotkey and the paste reach X11 windows only")
                      : QStringLiteral("Wayland session without X11: no hotkey and no automatic paste");
}
