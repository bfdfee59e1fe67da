#pragma once

// Turns SIGTERM (logout), SIGHUP and SIGINT into a quit of the application's
// event loop, so they end the app the way its Quit does: aboutToQuit runs (the
// lowered volume goes back) and main() returns. The handler only writes to a
// pipe; the event loop reads it. A second signal of the same kind ends the
// process at once. Call once, after the application object exists.
namespace TerminationSignals {
void install();
} // namespace TerminationSignals
