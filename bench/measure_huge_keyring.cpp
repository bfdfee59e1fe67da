// The launch against a Secret Service that answers far beyond what a keyring
// holds: 200,000 items for one key and a 50 MB secret for another, from the
// test fake on a session bus of its own. Prints the time from process start to
// "Ready!" and the app's resident memory (now and at its peak) three seconds later.
// Usage: measure_huge_keyring [binary]   (default: the brindlewave beside it; runs offscreen)
#include "FakeSecretService.h"
#include "PrivateServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {
// Every item gets this attribute set with only the account changing, so all 200,000 groqApiKey
// items are identical to each other.
FakeSecretService::Attributes ours(const QString& account) {
    return {{QStringLiteral("user"), account},
            {QStringLiteral("server"), QStringLiteral("Brindlewave")},
            {QStringLiteral("type"), QStringLiteral("plaintext")},
            {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
}

// Reads another process's status file and gives "?" when it cannot be opened, as after the process
// is gone, or when the field is absent; otherwise it gives the value with its spacing collapsed,
// such as "123456 kB".
QString statusOf(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return QString::fromLatin1(line.mid(int(qstrlen(field)))).simplified();
    return QStringLiteral("?");
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString binary = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QCoreApplication::applicationDirPath() + QStringLiteral("/brindlewave");
    PrivateSessionBus bus;
    if (!bus.start()) return 1;
    FakeSecretService service(bus.address());
    if (!service.isConnected()) return 1;
    for (int i = 0; i < 200000; ++i)
        service.addItem(QStringLiteral("login"), ours(QStringLiteral("groqApiKey")), "gsk-small");
    // One secret of 50 × 1024 × 1024 = 52,428,800 bytes.
    service.addItem(QStringLiteral("login"), ours(QStringLiteral("anthropicApiKey")),
                    QByteArray(50 * 1024 * 1024, 'a'));

    QTemporaryDir home;
    // A config with onboarding marked complete is written into the private home before launch,
    // under the .config that XDG_CONFIG_HOME is set to below.
    QDir().mkpath(home.filePath(QStringLiteral(".config/Brindlewave")));
    QFile conf(home.filePath(QStringLiteral(".config/Brindlewave/Brindlewave.conf")));
    if (!conf.open(QIODevice::WriteOnly)) return 1;
    conf.write("[General]\nhasCompletedOnboarding=true\n");
    conf.close();
    const QString log = home.filePath(QStringLiteral(".local/share/Brindlewave/debug.log"));

    // HOME, the XDG directories and the session bus all point at private ones, so the app reads
    // this config, writes the polled log here and talks to the fake service; with DISPLAY removed
    // it runs offscreen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess brindlewave;
    brindlewave.setProcessEnvironment(env);
    // The app's stderr passes through to ours, and its stdout is discarded.
    brindlewave.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    brindlewave.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    brindlewave.start(binary, {});
    qint64 readyMs = -1;
    QStringList timeline; // when each call reached the service
    // Polls for up to 60 s until the log holds the Ready! line or the process has ended; each poll
    // rereads the whole log.
    QTest::qWaitFor(
        [&] {
            // New calls get the time of the poll that saw them, so a stamp can trail the call's
            // arrival by up to one poll.
            while (timeline.size() < service.calls.size())
                timeline << QStringLiteral("%1 ms %2").arg(clock.elapsed()).arg(service.calls.at(timeline.size()));
            QFile f(log);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("] Ready!\n")) readyMs = clock.elapsed();
            return readyMs >= 0 || brindlewave.state() == QProcess::NotRunning;
        },
        60000);
    QTest::qWait(3000); // the keychain's answers still on their way land
    // Taken while the process still runs; QProcess gives 0 once it has exited, and the status
    // reads then print "?".
    const qint64 pid = brindlewave.processId();
    for (const QString& line : timeline)
        std::printf("call: %s\n", qPrintable(line));
    std::printf("process start to Ready!: %s\n",
                readyMs < 0 ? "never (60 s)" : qPrintable(QStringLiteral("%1 ms").arg(readyMs)));
    std::printf("resident memory 3 s later: %s (peak %s)\n", qPrintable(statusOf(pid, "VmRSS:")),
                qPrintable(statusOf(pid, "VmHWM:")));
    brindlewave.terminate();
    // The app gets ten seconds to exit after terminate before it is killed.
    if (!brindlewave.waitForFinished(10000)) brindlewave.kill();
    brindlewave.waitForFinished(10000);
    QFile f(log);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.contains("Keychain") || line.contains("AppSettings"))
                std::printf("log: %s\n", line.constData());
    // Fails only when Ready! never appeared.
    return readyMs < 0 ? 1 : 0;
}
