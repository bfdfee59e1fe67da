#pragma once

// Translation between X11 key codes (evdev layout, as on Xorg and Xvfb) and
// the positional Mac virtual key codes the settings store (59 = left Control,
// 96 = F5 ...). One table for the key watch and the settings' hotkey capture.
namespace KeyCodeMap {
// -1 when the X11 key has no Mac code.
int macFromX11(int x11KeyCode);
// -1 when the Mac code has no X11 key.
int x11FromMac(int macKeyCode);
} // namespace KeyCodeMap
