#pragma once

#include <functional>

class QObject;

// Turns SIGTERM (logout), SIGHUP and SIGINT into a quit of the application's
// event loop, so they end the app the way its Quit does: aboutToQuit runs (the
// lowered volume goes back) and main() returns. The handler only writes to a
// pipe; the event loop reads it. A second signal of the same kind ends the
// process at once. Call once, after the application object exists: from then
// on an exit() from the event loop ends the process as described below, with
// or without steps.
namespace TerminationSignals {
void install();

// An exit() while the application object still exists (Qt and Xlib call it
// from the event loop when the X connection breaks) skips aboutToQuit. The
// steps given here run then instead, in the order given, each only while its
// context lives, and the process ends at once with exit()'s status: the
// static destructors and exit handlers registered before would tear Qt and
// its plugins down under live objects. When Qt's X11 connection breaks, they
// run on Qt's warning that precedes its exit(), so exit handlers registered
// after them (a library's statics made at their first use) never run first.
// Main thread only.
void atExitWhileRunning(QObject* context, std::function<void()> step);

// To be called after something that may register exit handlers or static
// destructors of its own (a module just loaded), so that they still run
// after the steps above. Any thread.
void keepExitStepsFirst();
} // namespace TerminationSignals
