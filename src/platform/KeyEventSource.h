#pragma once

#include <QtGlobal>

#include <functional>

// One keyboard event as the hotkey logic sees it: the event type, the
// device-independent modifier flags held after the event, a positional key
// code in the Mac virtual key code numbering (KeyCodeMap.h), -1 when the key
// has no such code, and the moment the key moved.
struct KeyEvent {
    enum class Type { KeyDown = 10, KeyUp = 11, FlagsChanged = 12 };
    Type type = Type::KeyDown;
    quint64 flags = 0;
    int keyCode = -1;
    // Seconds on the source's monotonic event clock, always above 0, as the
    // system stamped the event when the key moved: not when it is handled,
    // which can be much later while the main thread is busy.
    double time = 0;
};

namespace ModifierFlag {
inline constexpr quint64 Shift = 0x20000;
inline constexpr quint64 Control = 0x40000;
inline constexpr quint64 Option = 0x80000;
inline constexpr quint64 Command = 0x100000;
} // namespace ModifierFlag

// System-wide keyboard watch. Events arrive on the main thread.
class KeyEventSource {
  public:
    // Tap: watches every key and keeps the grabbed key's own presses and
    // releases from the applications. Monitor: watches and drops nothing.
    enum class Mode { Tap, Monitor };
    using Handler = std::function<void(const KeyEvent&)>;

    virtual ~KeyEventSource() = default;
    // Returns false when watching cannot begin; in tap mode also when the
    // grab of grabKeyCode fails. grabKeyCode -1 grabs nothing.
    virtual bool start(Mode mode, int grabKeyCode, Handler handler) = 0;
    virtual void stop() = 0;
    // Moves the tap-mode grab to another key (-1: none). False when it fails.
    virtual bool setGrabbedKey(int keyCode) = 0;
    // Whether Shift is held at this moment, asked of the system.
    virtual bool shiftHeld() const = 0;
};
