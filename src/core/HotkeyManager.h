#pragma once

#include "platform/KeyEventSource.h"

#include <QObject>

#include <functional>

// Watches the keyboard system-wide for the dictation hotkey and turns its
// presses and releases into five callbacks. The Control hotkey carries four
// gestures (hold, short-tap cancel, double-tap search, Shift for hands-free);
// any other key starts on press and ends on release. Every decision is taken
// synchronously while the event is handled, with the hold, the short tap and
// the double tap timed by the events' own times; the callbacks are posted to
// the main queue. Main thread only.
class HotkeyManager : public QObject {
    Q_OBJECT
  public:
    static HotkeyManager& shared();
    // The app uses shared(); tests make their own.
    explicit HotkeyManager(QObject* parent = nullptr);
    ~HotkeyManager() override;

    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;
    std::function<void()> onCancel;
    std::function<void()> onSearchKeyDown;
    std::function<void()> onSearchKeyUp;

    // Stops any watching, then starts tap mode when trusted for accessibility,
    // else monitor mode.
    void start();
    void stop();

    bool isHandsFree() const { return isHandsFreeMode_; }
    int targetKeyCode() const;
    bool isModifierHotkey() const;

    // The two event paths. Tap mode answers false for an event it drops.
    bool handleTapEvent(const KeyEvent& event);
    void handleMonitorEvent(const KeyEvent& event);

    static constexpr double doubleTapWindow = 0.4;
    static constexpr double holdThreshold = 0.3;

  private:
    using Callback = std::function<void()> HotkeyManager::*;
    void startWithTap();
    void startWithMonitor();
    // `now` is the event's own time: a press is judged by when the key moved,
    // not by when a busy main thread got to it.
    void handleModifierEvent(bool ctrl, bool cmd, double now);
    void handleControlEvent(bool pressed, bool isOtherKey, double now);
    void post(Callback callback);
    void onSettingChanged(const QString& key);

    KeyEventSource* source_ = nullptr;
    bool tapMode_ = false;
    bool controlIsDown_ = false;
    bool otherKeyPressed_ = false;
    double lastCtrlReleaseTime_ = 0;
    double pushStartTime_ = 0;
    bool targetKeyIsDown_ = false;
    bool isHandsFreeMode_ = false;
    bool isSearchRecording_ = false;
    bool dictationStarted_ = false;
    QMetaObject::Connection settingsConnection_;
};
