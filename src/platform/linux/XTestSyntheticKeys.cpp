/*
 * Types Ctrl+V or Ctrl+Shift+V through XTest on a connection of its own, inside an
 * X11SelfInjection window. It reads the keys held now and lifts any held Shift, Alt, Meta, Super
 * and Level3 keys. Then it sends the shortcut, presses the lifted keys again and waits with XSync
 * until the server has processed them.
 */
#include "platform/linux/XTestSyntheticKeys.h"

#include "platform/linux/X11SelfInjection.h"

#include <QList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// One bit per keycode: keycode 37 is bit 5 of byte 4.
bool isDown(const char (&keys)[32], int k) {
    return keys[k / 8] >> (k % 8) & 1;
}

void send(Display* display, int keyCode, bool press) {
    XTestFakeKeyEvent(display, static_cast<unsigned>(keyCode), press ? True : False, CurrentTime);
}

} // namespace

bool XTestSyntheticKeys::typePasteShortcut(PasteShortcut shortcut) {
    // Built before the connection opens and destroyed after XCloseDisplay on every return, since
    // locals are destroyed in reverse order.
    const X11SelfInjection::Window window;
    Display* display = XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
    if (!display) return false;
    int ev = 0, er = 0, major = 0, minor = 0;
    const int control = XKeysymToKeycode(display, XK_Control_L);
    const int shift = XKeysymToKeycode(display, XK_Shift_L);
    const int v = XKeysymToKeycode(display, XK_v);
    const bool withShift = shortcut == PasteShortcut::ControlShiftV;
    if (!XTestQueryExtension(display, &ev, &er, &major, &minor) || control == 0 || v == 0 ||
        (withShift && shift == 0)) {
        XCloseDisplay(display);
        return false;
    }

    char keys[32] = {};
    XQueryKeymap(display, keys);
    QList<int> released;
    for (KeySym sym : {XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_Super_L,
                       XK_Super_R, XK_ISO_Level3_Shift}) {
        const int k = XKeysymToKeycode(display, sym);
        // Left and right keysyms may share a keycode, so such a key is released and pressed again
        // only once.
        if (k != 0 && isDown(keys, k) && !released.contains(k)) released.append(k);
    }
    // A Control the user already holds is neither pressed nor released, so it is still held
    // afterwards.
    const bool controlHeld = isDown(keys, control);

    for (int k : released)
        send(display, k, false);
    if (!controlHeld) send(display, control, true);
    if (withShift) send(display, shift, true);
    send(display, v, true);
    send(display, v, false);
    if (withShift) send(display, shift, false);
    if (!controlHeld) send(display, control, false);
    for (int k : released)
        send(display, k, true);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
