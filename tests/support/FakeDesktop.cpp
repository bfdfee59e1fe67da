/*
 * Drives a fake keyboard watch by hand and installs the desktop fakes into Platform. start()
 * records the mode and keeps the handler. flags, keyDown and keyUp hand events to that handler
 * only while one is set, so after stop() they do nothing.
 */
#include "FakeDesktop.h"

#include "platform/Platform.h"

bool FakeKeyEventSource::start(Mode m, int grabKeyCode, Handler h) {
    // A refused start leaves starts, running and the handler as they were.
    if ((m == Mode::Tap && failTap) || (m == Mode::Monitor && failMonitor)) return false;
    ++starts;
    running = true;
    mode = m;
    // Only tap mode grabs a key; in monitor mode grabbed reads -1.
    grabbed = m == Mode::Tap ? grabKeyCode : -1;
    handler_ = std::move(h);
    return true;
}

void FakeKeyEventSource::stop() {
    running = false;
    grabbed = -1;
    handler_ = nullptr;
}

bool FakeKeyEventSource::setGrabbedKey(int keyCode) {
    grabbed = keyCode;
    return true;
}

void FakeKeyEventSource::flags(quint64 f, int keyCode) {
    if (handler_) handler_({KeyEvent::Type::FlagsChanged, f, keyCode});
}

void FakeKeyEventSource::keyDown(int keyCode, quint64 f) {
    if (handler_) handler_({KeyEvent::Type::KeyDown, f, keyCode});
}

void FakeKeyEventSource::keyUp(int keyCode, quint64 f) {
    if (handler_) handler_({KeyEvent::Type::KeyUp, f, keyCode});
}

// Platform and the test share each fake through shared_ptr, so the test adjusts the very object
// the app uses.
FakeDesktop::FakeDesktop()
    : keys(std::make_shared<FakeKeyEventSource>()), syntheticKeys(std::make_shared<FakeSyntheticKeys>()),
      fallback(std::make_shared<FakeKeystrokeFallback>()), notifier(std::make_shared<FakeNotifier>()),
      volume(std::make_shared<FakeOutputVolume>()) {
    Platform::install<KeyEventSource>(keys);
    Platform::install<SyntheticKeys>(syntheticKeys);
    Platform::install<KeystrokeFallback>(fallback);
    Platform::install<Notifier>(notifier);
    Platform::install<OutputVolume>(volume);
}
