/*
 * Sends fake key events over a display connection of its own, resolving every key before queuing
 * any, so one unknown key sends nothing.
 */
#include "KeyBatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool KeyBatch::send(const QList<Key>& keys) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
    QList<unsigned> codes;
    for (const Key& key : keys) {
        const KeySym sym = XStringToKeysym(key.keysym.constData());
        const unsigned code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        // A name with no keysym, or one without a keycode, gives 0 and stops the whole batch.
        ok = ok && code != 0;
        codes << code;
    }
    // Queued here and written at once by the sync below.
    for (qsizetype i = 0; ok && i < keys.size(); ++i)
        XTestFakeKeyEvent(display, codes[i], keys[i].press ? True : False,
                          static_cast<unsigned long>(keys[i].afterMs));
    // Flushes the queue and waits until the server has handled every event.
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}
