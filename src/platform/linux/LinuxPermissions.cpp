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
