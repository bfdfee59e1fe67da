/*
 * Finds the character a key types on the base level of the active layout group. It compiles the
 * server's keymap and state afresh on Qt's own xcb connection with libxkbcommon-x11 and converts
 * the key's keysym. Each failing step returns an empty string.
 */
#include "platform/linux/XkbKeyboardLayout.h"

#include <QGuiApplication>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace {
// Lets unique_ptr free each libxkbcommon object with its own unref function, so every early return
// releases what was made.
template <class T, void (*Free)(T*)> struct Unref {
    void operator()(T* p) const { Free(p); }
};
using Context = std::unique_ptr<xkb_context, Unref<xkb_context, xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Unref<xkb_keymap, xkb_keymap_unref>>;
using State = std::unique_ptr<xkb_state, Unref<xkb_state, xkb_state_unref>>;
} // namespace

QString XkbKeyboardLayout::baseText(int x11KeyCode) const {
    // A QCoreApplication has no native interface to ask.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // X keycodes run from 8 to 255; any other number names no key.
    if (!connection || x11KeyCode < 8 || x11KeyCode > 255) return QString();
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr))
        return QString();
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return QString();
    // Read afresh each time: the user may have switched layouts since.
    const Context context(xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!context) return QString();
    const Keymap keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return QString();
    // The state gives the active group; the level is the base one whatever
    // modifiers are held, so Shift+1 is named as 1 is.
    const State state(xkb_x11_state_new_from_device(keymap.get(), connection, device));
    if (!state) return QString();
    const auto key = xkb_keycode_t(x11KeyCode);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state.get(), key);
    if (layout == XKB_LAYOUT_INVALID) return QString();
    const xkb_keysym_t* syms = nullptr;
    // Level 0 must hold exactly one keysym; a key with none or several on that level gives an
    // empty string.
    if (xkb_keymap_key_get_syms_by_level(keymap.get(), key, layout, 0, &syms) != 1) return QString();
    const char32_t c = xkb_keysym_to_utf32(syms[0]);
    // xkb_keysym_to_utf32 gives 0 for a keysym with no character, such as a function key, and that
    // becomes an empty string.
    return c ? QString::fromUcs4(&c, 1) : QString();
}
