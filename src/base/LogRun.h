#pragma once

#include <QString>

// Log lines that a caller can make nonstop (a link handed over again and
// again, or each time another one): a repeat of the last line written within
// a while is counted, and so is any line of a run (lines less than a second
// apart) past its first handful; the count is written with the next line
// written, a while later. So a flood writes a couple of lines every few
// seconds, whatever it sends, while a person's lines are all written.
class LogRun {
  public:
    // `label` starts each line, as "<label>: <value>", and the count's line.
    explicit LogRun(QString label) : label_(std::move(label)) {}

    // Writes "<label>: " + an excerpt of `value`, or counts it; false when it
    // only counted it. `now` is the monotonic clock's seconds.
    bool write(const QString& value, double now);

    static constexpr double kRepeatWindowSeconds = 5.0;
    static constexpr int kRunLines = 5;
    static constexpr double kQuietSeconds = 1.0; // without a line that long, a run has ended

  private:
    QString label_;
    QString lastLogged_;
    double lastLoggedAt_ = -kRepeatWindowSeconds;
    double lastSeenAt_ = -kQuietSeconds;
    int linesInRun_ = 0;
    int notLogged_ = 0;
    // The last of them, cut, once one differs from the last line's value.
    QString lastNotLogged_;
};
