#include "FakePlatform.h"
#include "PrivateDesktop.h"
#include "core/PasteService.h"
#include "platform/Endpoints.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/XTestSyntheticKeys.h"
#include "platform/linux/XdotoolKeystroke.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Pasting into real terminal emulators from Debian on a desktop of the
// test's own (with a window manager, which reports the window in front):
// what arrives is what the shell in the terminal reads.
class TestDesktopTerminalPaste : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<QTemporaryDir> dir;
    QProcess terminal;

    QString output() const { return dir->filePath(QStringLiteral("arrived")); }
    QString arrived() const {
        QFile f(output());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Starts the terminal with a shell that writes every byte it reads to a file, unbuffered.
    void startTerminal(const QString& program, const QStringList& before, const QString& applicationId) {
        const QString reader = QStringLiteral("stty raw -echo; exec cat > '%1'").arg(output());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->path());
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        terminal.setProcessEnvironment(env);
        terminal.setStandardOutputFile(QProcess::nullDevice());
        terminal.setStandardErrorFile(QProcess::nullDevice());
        terminal.start(program,
                       before + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), reader});
        QVERIFY(terminal.waitForStarted());
        // A terminal may take long to start on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output()), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(Platform::get<Workspace>().frontmostApplicationId(), applicationId, 10000);
    }
    void xdo(const QStringList& args) { QCOMPARE(QProcess::execute(Endpoints::get().xdotool, args), 0); }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        dir = std::make_unique<QTemporaryDir>();
        Platform::install<Workspace>(std::make_shared<LinuxWorkspace>());
        Platform::install<SyntheticKeys>(std::make_shared<XTestSyntheticKeys>());
        Platform::install<KeystrokeFallback>(std::make_shared<XdotoolKeystroke>());
        fake->permissions->trusted = true;
    }
    void cleanup() {
        terminal.kill();
        terminal.waitForFinished(5000);
        // The real workspace closes its display connection now, while the X server still runs.
        Platform::install<Workspace>(fake->workspace);
        fake.reset();
        dir.reset();
    }

    void pasteArrivesInATerminal_data() {
        QTest::addColumn<bool>("synthetic"); // false: the keystroke program
        QTest::newRow("synthetic keys") << true;
        QTest::newRow("xdotool") << false;
    }
    void pasteArrivesInATerminal() {
        QFETCH(bool, synthetic);
        startTerminal(QStringLiteral("/usr/bin/alacritty"), {QStringLiteral("-e")},
                      QStringLiteral("Alacritty"));
        fake->permissions->trusted = synthetic;
        const QString text = QStringLiteral("git commit -m \"Grüße aus dem Terminal\"");
        PasteService::paste(text);
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), text, 10000);
        QVERIFY(fake->readLog().contains(synthetic
                                             ? QStringLiteral("PasteService: auto-paste OK (CGEvent)")
                                             : QStringLiteral("PasteService: auto-paste OK (AppleScript)")));
        QTest::qWait(100);
        QVERIFY(fake->notifier->shown.isEmpty());
    }

    void terminalWithoutAClipboardKeyGetsNoKeysAndTheRightWords() {
        startTerminal(QStringLiteral("/usr/bin/xterm"), {QStringLiteral("-e")}, QStringLiteral("XTerm"));
        const QString text = QStringLiteral("ls -la /tmp");
        PasteService::paste(text);
        QTRY_COMPARE(fake->notifier->shown.size(), 1);
        QCOMPARE(fake->notifier->shown[0].second,
                 QStringLiteral("Text copied — press Shift+Insert to paste"));
        QTest::qWait(200);
        QCOMPARE(arrived(), QString()); // no keys reached the shell
        // The keys the notification names paste the text.
        xdo({"key", "shift+Insert"});
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), text, 10000);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<TestDesktopTerminalPaste>(argc, argv, true);
}

#include "tst_desktop_terminalpaste.moc"
