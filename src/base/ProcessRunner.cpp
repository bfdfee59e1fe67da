#include "base/ProcessRunner.h"
#include "base/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <coroutine>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Suspends the coroutine until the process's state changes, resuming it from
// the event loop (never inside QProcess's own signal emission).
class StateChange {
  public:
    explicit StateChange(QProcess& process) : process_(process) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        connection_ = QObject::connect(&process_, &QProcess::stateChanged, &process_, [this, waiter] {
            QObject::disconnect(connection_);
            MainThread::post(&process_, [waiter] { waiter.resume(); });
        });
    }
    void await_resume() const noexcept {}

  private:
    QProcess& process_;
    QMetaObject::Connection connection_;
};

void routeOutput(QProcess& process, ProcessSpec::Output output) {
    using O = ProcessSpec::Output;
    switch (output) {
    case O::Discard:
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        break;
    case O::Separate:
        process.setProcessChannelMode(QProcess::SeparateChannels);
        break;
    case O::Merged:
        process.setProcessChannelMode(QProcess::MergedChannels);
        break;
    case O::StdoutOnly:
        process.setStandardErrorFile(QProcess::nullDevice());
        break;
    }
}

QString notAbsolute(const QString& program) {
    return QStringLiteral("Refusing to run \"%1\": the program path is not absolute").arg(program);
}

// Signals the child's process group, so that children it started (which
// inherit the output pipe) stop with it. Only called while the child has not
// been reaped, so its id still names that group.
void signalGroup(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    if (process.state() != QProcess::NotRunning && pid > 0) ::kill(-static_cast<pid_t>(pid), signal);
}

QSet<QProcess*>& running() {
    static QSet<QProcess*> set;
    return set;
}

// Tracks a running child from its start to the end of run().
struct Tracked {
    explicit Tracked(QProcess* p) : process(p) {
        static const bool connected = [] {
            if (auto* app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, app, &ProcessRunner::killAll);
            return true;
        }();
        Q_UNUSED(connected);
        running().insert(process);
    }
    ~Tracked() { running().remove(process); }
    QProcess* process;
};
} // namespace

namespace ProcessRunner {

void killAll() {
    for (QProcess* p : std::as_const(running()))
        signalGroup(*p, SIGKILL);
}

QCoro::Task<ProcessResult> run(ProcessSpec spec) {
    ProcessResult result;
    if (!spec.program.startsWith(u'/')) {
        result.error = notAbsolute(spec.program);
        co_return result;
    }

    QProcess process;
    // A path with a slash is executed as given: no shell, no search path.
    process.setProgram(spec.program);
    process.setArguments(spec.arguments);
    if (!spec.workingDirectory.isEmpty()) process.setWorkingDirectory(spec.workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    routeOutput(process, spec.output);
    const rlim_t fileLimit = spec.maxFileSize ? rlim_t(*spec.maxFileSize) : RLIM_INFINITY;
    process.setChildProcessModifier([fileLimit] {
        // In the child, between fork and exec: system calls only. A group of
        // its own: the time limit reaches the child's children too; killed
        // with the app when the app dies.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (fileLimit != RLIM_INFINITY) {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    const Tracked tracked(&process);

    // Output is drained into the process's buffers by the event loop while the
    // child runs, so a chatty child never stalls on a full pipe.
    QTimer terminateTimer;
    QTimer killTimer;
    terminateTimer.setSingleShot(true);
    killTimer.setSingleShot(true);
    QObject::connect(&terminateTimer, &QTimer::timeout, &process, [&] {
        result.timedOut = true;
        signalGroup(process, SIGTERM);
        killTimer.start(spec.killGrace);
    });
    QObject::connect(&killTimer, &QTimer::timeout, &process, [&] { signalGroup(process, SIGKILL); });

    process.start(QIODevice::ReadOnly);
    while (process.state() == QProcess::Starting)
        co_await StateChange(process);
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
        result.error = process.errorString();
        co_return result;
    }
    result.started = true;
    if (spec.timeLimit) terminateTimer.start(*spec.timeLimit);

    while (process.state() != QProcess::NotRunning)
        co_await StateChange(process);
    terminateTimer.stop();
    killTimer.stop();

    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    using O = ProcessSpec::Output;
    if (spec.output != O::Discard) result.standardOutput = process.readAllStandardOutput();
    if (spec.output == O::Separate) result.standardError = process.readAllStandardError();
    co_return result;
}

std::optional<QString> startDetached(const QString& program, const QStringList& arguments) {
    if (!program.startsWith(u'/')) return notAbsolute(program);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    routeOutput(process, ProcessSpec::Output::Discard);
    if (process.startDetached()) return std::nullopt;
    return process.errorString();
}

} // namespace ProcessRunner
