#pragma once

// Our own synthetic key events, announced before they are sent so that the
// keyboard watch can recognise them among all XTest input and keep them away
// from the hotkey logic. Each announced event is matched once and expires
// after a short while. Main thread only.
namespace X11SelfInjection {
void expect(int x11KeyCode, bool press);
// True (and forgotten) when this XTest event is one we announced.
bool consume(int x11KeyCode, bool press);

// A keyboard grab of ours (the tap-mode hotkey). While the grabbed key is
// held the server sends every key to the grab, so our own keys would reach
// us instead of the focused window: the grab is let go while they are sent.
class GrabHolder {
  public:
    virtual ~GrabHolder() = default;
    virtual void suspendGrab() = 0;
    virtual void resumeGrab() = 0;
};
void addGrabHolder(GrabHolder* holder);
void removeGrabHolder(GrabHolder* holder);

// Held around the sending of our own keys: our grabs are suspended from its
// creation to its end.
class Window {
  public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};
} // namespace X11SelfInjection
