#include "base/TerminationSignals.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int pipeFds[2] = {-1, -1}; // the handler writes to [0], the event loop reads [1]

void onSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[0], &byte, 1);
    ::signal(signal, SIG_DFL); // a second one is not waited on
    errno = saved;
}

QString nameOf(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    }
    return QStringLiteral("signal %1").arg(signal);
}

struct ExitStep {
    QPointer<QObject> context;
    std::function<void()> run;
};
// Set once the exit hook is in place: from install() on, so an exit() from
// the event loop never runs the static destructors under live Qt objects,
// whether or not a step has been given yet.
std::atomic<bool> exitHooked{false};

std::vector<ExitStep>& exitSteps() {
    static auto* steps = new std::vector<ExitStep>();
    return *steps;
}

// Runs the steps and ends the process with `status`, when the application
// object lives and this is its thread; returns otherwise.
void endAtOnce(int status) {
    const QCoreApplication* app = QCoreApplication::instance();
    // main() has returned (the ordinary end), or another thread ends the process.
    if (!app || app->thread() != QThread::currentThread()) return;
    static bool ran = false;
    if (std::exchange(ran, true)) return; // registered more than once: the first call does it all
    Log::write(QStringLiteral("Exit (status %1) while running: ending at once").arg(status));
    for (const ExitStep& step : exitSteps())
        if (step.context) step.run();
    std::_Exit(status);
}

void onExit(int status, void*) {
    endAtOnce(status);
}

// Qt's X11 connection calls exit(1) right after this warning. Statics that a
// library makes at their first use (the network's, at a key-down) register
// their exit handlers after the steps and would run before them: the process
// ends here instead, before exit() is called.
QtMessageHandler previousMessageHandler = nullptr;
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    previousMessageHandler(type, context, message);
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) endAtOnce(1);
}

} // namespace

void TerminationSignals::atExitWhileRunning(QObject* context, std::function<void()> step) {
    std::erase_if(exitSteps(), [](const ExitStep& s) { return !s.context; });
    exitSteps().push_back({context, std::move(step)});
    exitHooked = true;
    keepExitStepsFirst();
}

void TerminationSignals::keepExitStepsFirst() {
    // Exit handlers run newest first: registered again, the steps come before
    // the teardown of whatever registered its own since (a module's statics).
    if (exitHooked) ::on_exit(onExit, nullptr);
}

void TerminationSignals::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    exitHooked = true;
    keepExitStepsFirst();
    if (!previousMessageHandler) previousMessageHandler = qInstallMessageHandler(onMessage);
    if (pipeFds[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0) return;
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        unsigned char byte = 0;
        if (::read(pipeFds[1], &byte, 1) != 1) return;
        Log::write(QStringLiteral("Quitting on ") + nameOf(byte));
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}
