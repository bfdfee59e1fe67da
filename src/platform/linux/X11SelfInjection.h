#pragma once

// The injection window around our own synthetic keys. All XTest input (ours,
// the keystroke program's, a test's) comes from one device, so the keyboard
// watch tells ours apart by time: it handles everything that came before the
// window, then keeps the XTest events of the modifier keys and of V that
// arrive inside it away from the hotkey logic. While the window is open the
// watch's hotkey grab is let go too: a held grabbed key sends the whole
// keyboard to the grab, and our keys would reach us instead of the focused
// window. Main thread only.
namespace X11SelfInjection {

// A keyboard watch that takes part.
class Watcher {
  public:
    virtual ~Watcher() = default;
    virtual void injectionBegins() = 0;
    // Our keys have been sent and processed by the server.
    virtual void injectionEnds() = 0;
};
void addWatcher(Watcher* watcher);
void removeWatcher(Watcher* watcher);

// Held around the sending of our own keys; send them with XSync (or wait for
// the program that sends them) before it ends.
class Window {
  public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

} // namespace X11SelfInjection
