#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs a program at a fixed absolute path with an argument list: never a shell,
// never the command search path. Waiting happens off the caller's stack
// (the coroutine suspends), so the main thread stays responsive.
struct ProcessSpec {
    QString program; // absolute path
    QStringList arguments;
    QString workingDirectory; // empty: inherited
    enum class Output {
        Discard,   // both channels to the null device
        Separate,  // stdout and stderr collected apart
        Merged,    // stderr into stdout, in the order written
        StdoutOnly // stdout collected, stderr to the null device
    } output = Output::Separate;
    // When exceeded, the child's whole process group is asked to terminate,
    // then killed after `killGrace`: the child runs in a group of its own, so
    // its own children (pip's builders) are stopped with it.
    std::optional<std::chrono::milliseconds> timeLimit;
    std::chrono::milliseconds killGrace{2000};
    // The largest file the child may write (RLIMIT_FSIZE): a write beyond it
    // ends the child with SIGXFSZ (crashed).
    std::optional<qint64> maxFileSize;
};

struct ProcessResult {
    bool started = false;      // false: the program could not be launched (see error)
    bool crashed = false;      // ended by a signal
    bool timedOut = false;     // stopped at the time limit
    int exitCode = -1;         // valid when started && !crashed
    QByteArray standardOutput; // (merged output lands here)
    QByteArray standardError;
    QString error; // launch failure description
    bool succeeded() const { return started && !crashed && !timedOut && exitCode == 0; }
};

// Children of run() never outlive the app: they are killed when the
// application quits, and by the kernel when the app itself dies.
namespace ProcessRunner {
QCoro::Task<ProcessResult> run(ProcessSpec spec);
// Kills every child of run() still running (called when the application quits).
void killAll();
// Starts a program that outlives the app (a server), its output to the null
// device; the launch itself is not waited for. Gives the reason when the
// program could not be started, nothing when it was.
std::optional<QString> startDetached(const QString& program, const QStringList& arguments);
} // namespace ProcessRunner
