#pragma once

// Installs the Linux implementation of every platform service that works in
// this session, over the "not here" set installUnavailablePlatform() put in
// place. Without an X11 display the keyboard watch, the synthetic keys and
// the accessibility check stay "not here", and one log line says so.
void installLinuxPlatform();

// Whether the X11 display that DISPLAY names can be opened.
bool x11DisplayPresent();
