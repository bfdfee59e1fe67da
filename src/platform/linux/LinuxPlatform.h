#pragma once

// Installs the Linux implementation of every platform service that works in
// this session, over the "not here" set installUnavailablePlatform() put in
// place. Without an X11 display the keyboard watch, the synthetic keys and
// the accessibility check stay "not here", and one log line says so.
void installLinuxPlatform();

// Whether the X11 display that DISPLAY names can be opened.
bool x11DisplayPresent();

// A connection to the X11 display that DISPLAY names, open while this lives;
// none when it cannot be opened. Held until Qt has made its own: an X server
// that has no other client resets when the last one leaves, and Qt, refused
// while it resets, aborts the launch.
class X11DisplayHold {
  public:
    X11DisplayHold();
    ~X11DisplayHold();
    X11DisplayHold(const X11DisplayHold&) = delete;
    X11DisplayHold& operator=(const X11DisplayHold&) = delete;
    bool present() const { return display_ != nullptr; }

  private:
    struct _XDisplay* display_;
};
