/*
 * Turns key events from the platform key source into posted callbacks: key-down and key-up for
 * dictation, cancel, and search key-down and key-up. An ordinary hotkey code maps its own down and
 * up directly. The modifier codes drive a Control gesture machine instead: a hold dictates, a
 * short tap or another key cancels, a tap followed by a hold searches, and Control+Shift runs
 * hands-free. start() picks tap mode, which can grab the key, when accessibility is trusted, and
 * monitor mode otherwise. Both modes share the same flags, and every callback runs later through
 * post().
 */
#include "core/HotkeyManager.h"
#include "base/MainThread.h"

#include "base/Log.h"
#include "core/AppSettings.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"

namespace {
// Event times are whole milliseconds in seconds, and their differences carry
// rounding error: a hold of exactly 0.3 s must still count as 0.3 s.
constexpr double kTimeSlack = 1e-6;
} // namespace

HotkeyManager& HotkeyManager::shared() {
    static HotkeyManager* instance = new HotkeyManager();
    return *instance;
}

HotkeyManager::HotkeyManager(QObject* parent) : QObject(parent) {}

HotkeyManager::~HotkeyManager() {
    stop();
}

int HotkeyManager::targetKeyCode() const {
    return AppSettings::shared().hotkeyCode();
}

// These three codes select the Control gesture handling instead of a single key.
bool HotkeyManager::isModifierHotkey() const {
    const int code = targetKeyCode();
    return code == 0 || code == 59 || code == 62;
}

// Stops any running source first, so a repeated start() leaves one source and one settings
// connection.
void HotkeyManager::start() {
    stop();
    if (Platform::get<Permissions>().accessibilityTrusted()) {
        startWithTap();
    } else {
        Log::write(QStringLiteral("Using NSEvent monitor (CGEventTap unavailable)"));
        startWithMonitor();
    }
}

void HotkeyManager::startWithTap() {
    KeyEventSource* source = &Platform::get<KeyEventSource>();
    // A modifier hotkey passes -1 to the source instead of a key code.
    const int grab = isModifierHotkey() ? -1 : targetKeyCode();
    // If the tap cannot start, monitor mode is tried and the tap path sets no state.
    if (!source->start(KeyEventSource::Mode::Tap, grab, [this](const KeyEvent& e) { handleTapEvent(e); })) {
        Log::write(QStringLiteral("CGEventTap failed, falling back to NSEvent"));
        startWithMonitor();
        return;
    }
    source_ = source;
    tapMode_ = true;
    // The grab follows the hotkey; the mode stays.
    settingsConnection_ =
        connect(&AppSettings::shared(), &AppSettings::changed, this, &HotkeyManager::onSettingChanged);
    Log::write(QStringLiteral("CGEventTap started (keyCode: %1)").arg(targetKeyCode()));
}

void HotkeyManager::startWithMonitor() {
    KeyEventSource* source = &Platform::get<KeyEventSource>();
    if (!source->start(KeyEventSource::Mode::Monitor, -1,
                       [this](const KeyEvent& e) { handleMonitorEvent(e); })) {
        Log::write(QStringLiteral("Hotkey unavailable: no X11 keyboard access"));
        // source_ stays null, so no hotkey works until the next start().
        return;
    }
    source_ = source;
    tapMode_ = false;
    Log::write(QStringLiteral("NSEvent monitors started (keyCode: %1, modifier: %2)")
                   .arg(targetKeyCode())
                   .arg(isModifierHotkey() ? QStringLiteral("true") : QStringLiteral("false")));
}

// With nothing running only the flags are reset; disconnecting an empty connection does nothing.
void HotkeyManager::stop() {
    disconnect(settingsConnection_);
    if (source_) source_->stop();
    source_ = nullptr;
    tapMode_ = false;
}

void HotkeyManager::onSettingChanged(const QString& key) {
    // Only tap mode grabs a key, so monitor mode needs nothing when the hotkey changes; other
    // setting keys are ignored.
    if (key != QLatin1String("hotkeyCode") || !source_ || !tapMode_) return;
    if (!source_->setGrabbedKey(isModifierHotkey() ? -1 : targetKeyCode()))
        Log::write(QStringLiteral("Hotkey grab failed (keyCode: %1)").arg(targetKeyCode()));
}

bool HotkeyManager::handleTapEvent(const KeyEvent& event) {
    // For a modifier hotkey every event is passed on (true). Only flag changes, and key-downs
    // while Control is down, are examined.
    if (isModifierHotkey()) {
        const bool ctrl = event.flags & ModifierFlag::Control;
        const bool cmd = event.flags & ModifierFlag::Command;
        if (event.type == KeyEvent::Type::FlagsChanged)
            handleModifierEvent(ctrl, cmd, event.time);
        else if (event.type == KeyEvent::Type::KeyDown && controlIsDown_)
            handleControlEvent(ctrl, true, event.time);
        return true;
    }
    // Other keys are passed on.
    if (event.keyCode != targetKeyCode()) return true;
    // The target key's first down and its up are posted and return false. A repeated down while
    // the key is held returns true and posts nothing.
    if (event.type == KeyEvent::Type::KeyDown && !targetKeyIsDown_) {
        targetKeyIsDown_ = true;
        post(&HotkeyManager::onKeyDown);
        return false;
    }
    if (event.type == KeyEvent::Type::KeyUp && targetKeyIsDown_) {
        targetKeyIsDown_ = false;
        post(&HotkeyManager::onKeyUp);
        return false;
    }
    return true;
}

// Monitor mode only observes, so nothing is returned. For a modifier hotkey, each non-flags event
// goes to handleControlEvent as another key when it is a key-down.
void HotkeyManager::handleMonitorEvent(const KeyEvent& event) {
    if (isModifierHotkey()) {
        const bool ctrl = event.flags & ModifierFlag::Control;
        if (event.type == KeyEvent::Type::FlagsChanged)
            handleModifierEvent(ctrl, event.flags & ModifierFlag::Command, event.time);
        else
            handleControlEvent(ctrl, event.type == KeyEvent::Type::KeyDown, event.time);
        return;
    }
    if (event.type == KeyEvent::Type::FlagsChanged || event.keyCode != targetKeyCode()) return;
    if (event.type == KeyEvent::Type::KeyDown && !targetKeyIsDown_) {
        targetKeyIsDown_ = true;
        post(&HotkeyManager::onKeyDown);
    } else if (event.type == KeyEvent::Type::KeyUp && targetKeyIsDown_) {
        targetKeyIsDown_ = false;
        post(&HotkeyManager::onKeyUp);
    }
}

// Shift comes from the source's own state, not from the event flags.
void HotkeyManager::handleModifierEvent(bool ctrl, bool cmd, double now) {
    const bool shift = source_ && source_->shiftHeld();
    // Control and Shift both down starts hands-free as a dictation key-down; controlIsDown_ blocks
    // a second start while they stay held.
    if (ctrl && shift && !controlIsDown_) {
        isHandsFreeMode_ = true;
        controlIsDown_ = true;
        otherKeyPressed_ = false;
        Log::write(QStringLiteral("HANDS-FREE START (Ctrl+Shift)"));
        post(&HotkeyManager::onKeyDown);
        return;
    }
    // Letting go of either key ends hands-free with a key-up.
    if (isHandsFreeMode_ && (!ctrl || !shift)) {
        isHandsFreeMode_ = false;
        controlIsDown_ = false;
        Log::write(QStringLiteral("HANDS-FREE STOP"));
        post(&HotkeyManager::onKeyUp);
        return;
    }
    // Outside hands-free, Control changes with Shift or Command held are ignored.
    if (!shift && !cmd) handleControlEvent(ctrl, false, now);
}

void HotkeyManager::handleControlEvent(bool pressed, bool isOtherKey, double now) {
    // Another key during a hold only marks the hold; the outcome is decided at release.
    if (isOtherKey && controlIsDown_) {
        otherKeyPressed_ = true;
        return;
    }
    if (pressed && !controlIsDown_) {
        controlIsDown_ = true;
        otherKeyPressed_ = false;
        dictationStarted_ = false;
        pushStartTime_ = now;
        // A press soon after a short tap's release starts a search. A release at 10.00 s and a
        // press at 10.20 s count when 0.20 s is below doubleTapWindow less the slack. The release
        // time is zeroed so a third tap does not chain another search.
        if (now - lastCtrlReleaseTime_ < doubleTapWindow - kTimeSlack && lastCtrlReleaseTime_ > 0) {
            isSearchRecording_ = true;
            lastCtrlReleaseTime_ = 0;
            Log::write(QStringLiteral("SEARCH: START (double-tap) — hold and speak, release to search"));
            post(&HotkeyManager::onSearchKeyDown);
        } else {
            dictationStarted_ = true;
            Log::write(QStringLiteral("DICTATION: START (hold)"));
            post(&HotkeyManager::onKeyDown);
        }
        return;
    }
    // Repeated presses while down, and releases with nothing down, change nothing.
    if (pressed || !controlIsDown_) return;

    controlIsDown_ = false;
    if (isSearchRecording_) {
        isSearchRecording_ = false;
        Log::write(QStringLiteral("SEARCH: STOP (released)"));
        post(&HotkeyManager::onSearchKeyUp);
        return;
    }
    // A hold with another key pressed cancels a started dictation and keeps no release time for
    // double-tap detection.
    if (otherKeyPressed_) {
        if (dictationStarted_) {
            dictationStarted_ = false;
            Log::write(QStringLiteral("DICTATION: CANCEL (other key pressed)"));
            post(&HotkeyManager::onCancel);
        }
        return;
    }
    const double held = now - pushStartTime_;
    // A release before holdThreshold is a tap: the dictation started at the press is cancelled and
    // the release time is kept for double-tap detection.
    if (held < holdThreshold - kTimeSlack) {
        if (dictationStarted_) {
            dictationStarted_ = false;
            Log::write(QStringLiteral("DICTATION: CANCEL (short tap %1ms)")
                           .arg(QString::asprintf("%.0f", held * 1000)));
            post(&HotkeyManager::onCancel);
        }
        lastCtrlReleaseTime_ = now;
        return;
    }
    // A full hold clears the release time, so the next press starts a dictation, not a search.
    dictationStarted_ = false;
    lastCtrlReleaseTime_ = 0;
    Log::write(QStringLiteral("DICTATION: STOP (hold released)"));
    post(&HotkeyManager::onKeyUp);
}

// Callbacks never run inside the event handler. They are queued through MainThread::post and
// looked up only when they run, so the member's value at that time is called and an empty one is
// skipped.
void HotkeyManager::post(Callback callback) {
    // The context object holds the manager weakly: the work is dropped when it is gone.
    MainThread::post(this, [this, callback] {
        if (auto f = this->*callback) f(); // a copy: the callback may replace itself
    });
}
