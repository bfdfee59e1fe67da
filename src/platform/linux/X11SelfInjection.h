#pragma once

// Our own synthetic key events, announced before they are sent so that the
// keyboard watch can recognise them among all XTest input and keep them away
// from the hotkey logic. Each announced event is matched once and expires
// after a short while. Main thread only.
namespace X11SelfInjection {
void expect(int x11KeyCode, bool press);
// True (and forgotten) when this XTest event is one we announced.
bool consume(int x11KeyCode, bool press);
} // namespace X11SelfInjection
