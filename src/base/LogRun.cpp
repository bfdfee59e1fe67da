/*
 * Throttles one caller's log lines: repeats and lines deep in a fast run are counted instead of
 * written, and that count is written just before the next line that gets through.
 */
#include "base/LogRun.h"

#include "base/Log.h"

bool LogRun::write(const QString& value, double now) {
    // Any gap of a second or more between calls, written or counted, ends the run.
    if (now - lastSeenAt_ >= kQuietSeconds) linesInRun_ = 0;
    lastSeenAt_ = now;
    const bool crowded = linesInRun_ >= kRunLines;
    // Counting happens only within five seconds of the last written line; after that even a repeat
    // is written.
    if (now - lastLoggedAt_ < kRepeatWindowSeconds && (crowded || value == lastLogged_)) {
        ++notLogged_;
        // Once a counted value differs from the last written one, each later counted value
        // replaces it.
        if (!lastNotLogged_.isEmpty() || value != lastLogged_) lastNotLogged_ = Log::excerpt(value);
        return false;
    }
    if (notLogged_ > 0) {
        const QString counted =
            label_ + QStringLiteral(" %1 more times since the last such line (not logged)").arg(notLogged_);
        Log::write(lastNotLogged_.isEmpty()
                       ? counted + QStringLiteral(": ") + Log::excerpt(lastLogged_)
                       : counted + QStringLiteral(", the last of them: ") + lastNotLogged_);
    }
    Log::write(label_ + QStringLiteral(": ") + Log::excerpt(value));
    lastLogged_ = value;
    lastLoggedAt_ = now;
    ++linesInRun_;
    notLogged_ = 0;
    lastNotLogged_.clear();
    return true;
}
