#pragma once

#include "platform/KeyEventSource.h"
#include "platform/linux/X11SelfInjection.h"
#include "platform/linux/X11ServerTime.h"

#include <QByteArray>
#include <QObject>

#include <array>

class QSocketNotifier;
struct _XDisplay;

// The keyboard watch on X11: XInput2 raw key events on the root window of
// every master keyboard. Flags-changed events are made from the Control,
// Shift, Super and Alt keys; key codes are translated with KeyCodeMap; times
// are the server's stamps of the key events (X11ServerTime). Tap
// mode grabs the hotkey (XGrabKey) so its own presses and releases stay away
// from the applications. Our own synthetic keys (X11SelfInjection) are left
// out, and the grab is let go while they are sent.
class X11KeyEventSource : public QObject, public KeyEventSource, public X11SelfInjection::Watcher {
    Q_OBJECT
  public:
    // An empty display name means $DISPLAY.
    explicit X11KeyEventSource(QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11KeyEventSource() override;

    bool start(Mode mode, int grabKeyCode, Handler handler) override;
    void stop() override;
    bool setGrabbedKey(int keyCode) override;
    bool shiftHeld() const override;

    void injectionBegins() override;
    void injectionEnds() override;

  private:
    enum class Role : unsigned char { Plain, Control, Shift, Command, Option, CapsLock };
    void readEvents();
    void handleKey(int x11KeyCode, int sourceDevice, bool press, unsigned long serverTime);
    void connectionLost();
    void closeDisplay();
    bool grab(int x11KeyCode);
    void ungrab();
    quint64 flags() const;
    static void onIoErrorExit(_XDisplay* display, void* self);

    QByteArray displayName_;
    _XDisplay* display_ = nullptr;
    X11ServerTime serverTime_;
    QSocketNotifier* notifier_ = nullptr;
    Handler handler_;
    int xiOpcode_ = 0;
    QList<int> xtestDevices_;
    int grabbed_ = -1;   // X11 key code
    int suspended_ = -1; // the grabbed key while our own keys are sent
    bool injecting_ = false;
    std::array<Role, 256> roles_{};
    std::array<int, 256> macCodes_{};
    std::array<bool, 256> held_{};
    std::array<bool, 256> injectable_{}; // keys our paste sends: the modifiers and V
    bool lost_ = false;
    bool lostLogged_ = false;
};
