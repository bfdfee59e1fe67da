/*
 * Starts and stops the test's own Xvfb, openbox, PulseAudio, dbus-daemon and gnome-keyring. Each
 * class owns a QProcess set up with dieWithParent, and start() blocks until the server is usable,
 * within 30 seconds. It waits for the first stdout line from Xvfb and dbus-daemon, a check
 * property on the root window for openbox, a pactl info that succeeds for PulseAudio, and an owned
 * bus name for the keyring. stop() sends SIGTERM, waits 3 seconds, then kills; destructors call
 * it, and it returns at once when nothing runs.
 */
#include "PrivateServers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// A server outlives no test, also one that crashes.
void dieWithParent(QProcess& p) {
    // This runs in the child between fork and exec; Linux sends the SIGKILL when the thread that
    // started the child ends.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The first line a server prints once it is up (its display, its address);
// empty when it printed none in time.
QByteArray firstLine(QProcess& p) {
    QDeadlineTimer deadline(30000); // generous: a loaded CI machine starts servers slowly
    QByteArray out;
    // Output is gathered across reads because one read may hold only part of the line. Each wait
    // is capped at 100 ms, so the deadline and the process's end are checked in between.
    while (!out.contains('\n') && !deadline.hasExpired() && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    // Xvfb printing "12" and a newline gives "12"; output with no newline yet gives an empty
    // result.
    return out.contains('\n') ? out.left(out.indexOf('\n')).trimmed() : QByteArray();
}
} // namespace

PrivateXServer::~PrivateXServer() {
    stop();
}

bool PrivateXServer::start(int maxClients) {
    process_.setProgram(QStringLiteral("/usr/bin/Xvfb"));
    // -displayfd 1 has Xvfb pick a free display number and write it to its stdout, which firstLine
    // reads; -nolisten tcp keeps it to local connections.
    QStringList arguments{QStringLiteral("-displayfd"),  QStringLiteral("1"),
                          QStringLiteral("-screen"),     QStringLiteral("0"),
                          QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")};
    // Zero or a negative number leaves the server's default.
    if (maxClients > 0) arguments << QStringLiteral("-maxclients") << QString::number(maxClients);
    process_.setArguments(arguments);
    process_.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(process_);
    process_.start();
    const QByteArray out = firstLine(process_);
    if (out.isEmpty()) return false;
    // A first line "12" becomes ":12".
    display_ = QStringLiteral(":") + QString::fromLatin1(out);
    return true;
}

void PrivateXServer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill(), process_.waitForFinished(1000);
}

PrivateWindowManager::~PrivateWindowManager() {
    stop();
}

namespace {
// A manager has taken the display once the root names its check window.
bool managed(Display* d) {
    // Reads one window-typed value of _NET_SUPPORTING_WM_CHECK on the root; XInternAtom with False
    // creates the atom when it is missing.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1;
    if (data) XFree(data);
    return found;
}
} // namespace

bool PrivateWindowManager::start(const QString& display) {
    if (!home_.isValid()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // HOME and the XDG config and cache folders point into home_, so openbox reads no user
    // configuration and keeps its files there.
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path());
    process_.setProcessEnvironment(env);
    process_.setProgram(QStringLiteral("/usr/bin/openbox"));
    // --sm-disable keeps openbox from joining a session manager.
    process_.setArguments({QStringLiteral("--sm-disable")});
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(process_);
    process_.start();
    // This process opens a connection of its own only to poll, and closes it before returning;
    // openbox is already starting meanwhile.
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d) return false;
    QDeadlineTimer deadline(30000); // generous: a loaded CI machine starts servers slowly
    bool ok = false;
    // Polls every 50 ms until a manager is found, openbox ends or 30 seconds pass; the assignment
    // keeps the last poll's result for the return.
    while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning && !(ok = managed(d)))
        QThread::msleep(50);
    XCloseDisplay(d);
    return ok;
}

void PrivateWindowManager::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill(), process_.waitForFinished(1000);
}

PrivatePulseServer::~PrivatePulseServer() {
    stop();
}

QProcessEnvironment PrivatePulseServer::environment() const {
    // Clients run with this environment (pactl, parec, paplay) reach this server's socket.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server());
    return env;
}

bool PrivatePulseServer::start() {
    if (!dir_.isValid()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server's home, runtime and config folders are all dir_, so its socket and state stay in
    // it.
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
    // No session bus and no display: the server's D-Bus names then fail at
    // once. Given a display, libdbus would autolaunch a bus through the X
    // server instead, which takes seconds (tens of them under load) while
    // tests start servers side by side, and leaves a daemon behind.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process_.setProcessEnvironment(env);
    process_.setProgram(QStringLiteral("/usr/bin/pulseaudio"));
    // -n skips the default script, so only the two modules given are loaded. --daemonize=no keeps
    // it a child that QProcess can watch, and the exit options keep it running with no clients.
    // The socket is the one server() names, open to anonymous clients.
    process_.setArguments({QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                           QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                           QStringLiteral("--use-pid-file=no"),
                           QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                               dir_.path() + QStringLiteral("/native"),
                           QStringLiteral("--load=module-null-sink sink_name=test")});
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(process_);
    process_.start();
    QDeadlineTimer deadline(30000); // generous: a loaded CI machine starts servers slowly
    // The wait for its end is the pause: a server that exited is seen at once
    // (its state changes only inside a wait when there is no event loop).
    while (!deadline.hasExpired()) {
        // An exit code of 0 from pactl info means the server answers on its socket.
        if (pactl({QStringLiteral("info")}) == 0) return true;
        if (process_.waitForFinished(50) || process_.state() == QProcess::NotRunning) return false;
    }
    return false;
}

bool PrivatePulseServer::keepLowLatency(const QString& source) {
    keeper_.setProcessEnvironment(environment());
    keeper_.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(keeper_);
    // parec records the source asking for 10 ms latency; its first data shows that the low-latency
    // stream runs.
    keeper_.start(
        QStringLiteral("/usr/bin/parec"),
        {QStringLiteral("-d"), source, QStringLiteral("--latency-msec=10"), QStringLiteral("--raw")});
    QDeadlineTimer deadline(30000); // generous: a loaded CI machine starts servers slowly
    while (!deadline.hasExpired() && keeper_.state() != QProcess::NotRunning) {
        if (keeper_.waitForReadyRead(100)) {
            // From here on its output is only thrown away.
            keeper_.setReadChannel(QProcess::StandardOutput);
            // Draining keeps the pipe from filling and stalling parec; it runs only while an event
            // loop handles keeper_'s signals.
            QObject::connect(&keeper_, &QProcess::readyReadStandardOutput, [this] { keeper_.readAll(); });
            keeper_.readAll();
            return true;
        }
    }
    return false;
}

void PrivatePulseServer::stop() {
    if (keeper_.state() != QProcess::NotRunning) keeper_.kill(), keeper_.waitForFinished(1000);
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill(), process_.waitForFinished(1000);
}

int PrivatePulseServer::pactl(const QStringList& args, QString* output) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("/usr/bin/pactl"), args);
    // A timeout or crash gives -1 and leaves output unset; otherwise pactl's own exit code comes
    // back, nonzero ones included.
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit) return -1;
    if (output) *output = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
}

QList<quint32> PrivatePulseServer::sinkVolume(const QString& sink) const {
    QString out;
    pactl({QStringLiteral("get-sink-volume"), sink}, &out);
    QList<quint32> raw;
    // Only the first line is parsed. A line like "Volume: front-left: 32768 / 50% / -18.06 dB"
    // gives [32768], one number per channel, because the percent sign before the slash keeps
    // percentages out. A failed pactl gives an empty list.
    const QString first = out.section(QLatin1Char('\n'), 0, 0);
    for (const auto& m : QRegularExpression(QStringLiteral("(\\d+) /")).globalMatch(first))
        raw << m.captured(1).toUInt();
    return raw;
}

QProcess* PrivatePulseServer::play(const QString& file, const QString& sink, QObject* parent) const {
    // The caller or parent owns the process; it is started but not waited for, so a failed start
    // shows only through its state.
    auto* p = new QProcess(parent);
    p->setProcessEnvironment(environment());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(QStringLiteral("/usr/bin/paplay"), {QStringLiteral("-d"), sink, file});
    return p;
}

bool PrivatePulseServer::startWithMicrophone(const QString& micSink) {
    if (!start()) {
        qCritical("could not start a PulseAudio server");
        return false;
    }
    // start() already loads the sink "test"; any other micSink gets a null sink here.
    if (micSink != QLatin1String("test"))
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=") + micSink});
    // The pactl results here are not checked; a missing microphone shows up when keepLowLatency
    // fails.
    pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"),
           QStringLiteral("source_name=mic"),
           QStringLiteral("master=") + micSink + QStringLiteral(".monitor")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("test")});
    if (!keepLowLatency(QStringLiteral("mic"))) {
        qCritical("the virtual microphone delivers nothing");
        return false;
    }
    // This is set last, so this process talks to the server only once every step has worked.
    qputenv("PULSE_SERVER", server().toUtf8());
    return true;
}

namespace {
// Asked with dbus-send, so it needs no QCoreApplication.
bool nameOwned(const QString& busAddress, const QString& name) {
    QProcess p;
    // Calls NameHasOwner on the bus driver; the printed reply holds "boolean true" when the name
    // has an owner. A dbus-send that fails or takes over 10 seconds counts as not owned.
    p.start(QStringLiteral("/usr/bin/dbus-send"),
            {QStringLiteral("--bus=") + busAddress, QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
    return p.waitForFinished(10000) && p.exitCode() == 0 &&
           p.readAllStandardOutput().contains("boolean true");
}
} // namespace

PrivateSessionBus::~PrivateSessionBus() {
    stop();
}

bool PrivateSessionBus::start(bool activation, const QProcessEnvironment& env) {
    if (!dir_.isValid()) return false;
    QFile config(dir_.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) return false;
    // unix:dir= lets the daemon pick a socket name inside dir_; EXTERNAL authenticates by the
    // peer's user id.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=");
    config.write(dir_.path().toUtf8());
    config.write("</listen>\n  <auth>EXTERNAL</auth>\n");
    // A desktop's session bus takes messages of any size a client may send.
    config.write("  <limit name=\"max_message_size\">1000000000</limit>\n"
                 "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
                 "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n");
    // This adds the standard session service folders, from which names are activated.
    if (activation) config.write("  <standard_session_servicedirs/>\n");
    // Any connection may send to, own and eavesdrop on any name.
    config.write("  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    config.close();
    // env is the daemon's environment, and so also that of the services it activates.
    process_.setProcessEnvironment(env);
    process_.setProgram(QStringLiteral("/usr/bin/dbus-daemon"));
    process_.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    process_.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(process_);
    process_.start();
    address_ = QString::fromUtf8(firstLine(process_));
    return !address_.isEmpty();
}

void PrivateSessionBus::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill(), process_.waitForFinished(1000);
}

PrivateKeyring::~PrivateKeyring() {
    stop();
}

bool PrivateKeyring::start(const QString& busAddress, const QProcessEnvironment& base) {
    if (!home_.isValid()) return false;
    QProcessEnvironment env = base;
    // The keyring's home, runtime, data and config folders all lie in home_, so its keyrings are
    // made there.
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process_.setProcessEnvironment(env);
    process_.setProgram(QStringLiteral("/usr/bin/gnome-keyring-daemon"));
    process_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                           QStringLiteral("--components=secrets"),
                           QStringLiteral("--control-directory=") + home_.path()});
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(process_);
    process_.start();
    // It reads the password from its input before it takes its name.
    process_.write(password().toUtf8());
    process_.waitForBytesWritten(10000);
    process_.closeWriteChannel();
    QDeadlineTimer deadline(30000); // generous: a loaded CI machine starts servers slowly
    while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
        // Polled every 50 ms, each time with its own dbus-send, until the service owns its name,
        // the daemon ends or 30 seconds pass.
        if (nameOwned(busAddress, QStringLiteral("org.freedesktop.secrets"))) return true;
        QThread::msleep(50);
    }
    return false;
}

void PrivateKeyring::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill(), process_.waitForFinished(1000);
}
