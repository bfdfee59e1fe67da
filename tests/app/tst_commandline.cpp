#include "AppHome.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real binary's command line: the two informational options answer and
// exit at once, anything else that is not a brindlewave: link is refused; none
// of them starts the app.
class TestCommandLine : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out, err;
    };
    // Runs the binary in `home` until it exits; fails the test when it goes on running or crashes.
    static bool run(const AppHome& home, const QProcessEnvironment& env, const QStringList& args,
                    Run& result) {
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), args);
        if (!app.waitForStarted()) return false;
        if (!app.waitForFinished(30000)) {
            AppHome::end(app);
            qWarning("the binary went on running");
            return false;
        }
        result.out = QString::fromUtf8(app.readAllStandardOutput());
        result.err = QString::fromUtf8(app.readAllStandardError());
        if (app.exitStatus() != QProcess::NormalExit) {
            qWarning("the binary crashed: %s", qPrintable(result.err));
            return false;
        }
        result.exitCode = app.exitCode();
        // Nothing started: no log, no settings, no socket.
        return !QFileInfo::exists(home.filePath(QStringLiteral(".local/share/Brindlewave"))) &&
               QDir(home.runtimePath()).isEmpty();
    }

  private slots:
    void answersAndExits_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString usage = QStringLiteral("Usage: brindlewave ");
        const QString version = QStringLiteral("Brindlewave 2.0.0\n");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
        QTest::newRow("--version after a link")
            << QStringList{"brindlewave://transcribe?path=/tmp/a.mp3", "--version"} << 0 << version
            << QString();
        QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << QString()
                                        << QStringLiteral("brindlewave: unknown argument: --verbose\n");
        QTest::newRow("a file instead of a link")
            << QStringList{"/tmp/a.mp3"} << 2 << QString()
            << QStringLiteral("brindlewave: unknown argument: /tmp/a.mp3\n");
        QTest::newRow("another scheme")
            << QStringList{"https://example.org"} << 2 << QString()
            << QStringLiteral("brindlewave: unknown argument: https://example.org\n");
        // Qt's own options and their values are no arguments of ours.
        QTest::newRow("after Qt's options")
            << QStringList{"-style",    "Fusion",    "--reverse", "-stylesheet=x.qss",
                           "-platform", "offscreen", "--bogus"}
            << 2 << QString() << QStringLiteral("brindlewave: unknown argument: --bogus\n");
        QTest::newRow("Qt's option without its value")
            << QStringList{"-session"} << 2 << QString()
            << QStringLiteral("brindlewave: unknown argument: -session\n");
        // No instance could ever take it: no retry helps.
        QTest::newRow("a link over the size limit")
            << QStringList{"brindlewave://x?q=" + QString(65536 - 17, u'A')} << 2 << QString()
            << QStringLiteral("brindlewave: the link is too long (65537 bytes; at most 65536)\n");
    }
    void answersAndExits() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        AppHome home;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Run r;
        QVERIFY(run(home, env, args, r));
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode == 0) {
            QVERIFY2(r.out.startsWith(out), qPrintable(r.out));
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        } else {
            QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
            QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
            if (err.contains(QStringLiteral("unknown argument")))
                QVERIFY2(r.err.contains(QStringLiteral("Usage: brindlewave ")), qPrintable(r.err));
            else
                QCOMPARE(r.err, err);
        }
        if (out.startsWith(QStringLiteral("Usage")))
            for (const char* option : {"--help", "--version"})
                QVERIFY2(r.out.contains(QLatin1String(option)), option);
    }

    // With no display to connect to, the arguments are still answered, and a
    // start says what it lacks instead of aborting.
    void withoutADisplay_data() {
        QTest::addColumn<QString>("display"); // empty: DISPLAY not set
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        const QString unset = QStringLiteral("brindlewave: an X11 display is needed; DISPLAY is not set\n");
        // A display number no X server here uses.
        const QString dead = QStringLiteral(":9876");
        const QString cannotOpen =
            QStringLiteral("brindlewave: an X11 display is needed; cannot open the display :9876\n");
        QTest::newRow("unknown option") << QString() << QStringList{"--bogus"} << 2
                                        << QStringLiteral("brindlewave: unknown argument: --bogus\n");
        QTest::newRow("--version") << QString() << QStringList{"--version"} << 0 << QString();
        QTest::newRow("plain start") << QString() << QStringList{} << 1 << unset;
        QTest::newRow("a link") << QString() << QStringList{"brindlewave://transcribe?path=/tmp/a.mp3"} << 1
                                << unset;
        QTest::newRow("xcb by name") << QString() << QStringList{"-platform", "xcb"} << 1 << unset;
        QTest::newRow("a display that does not open") << dead << QStringList{} << 1 << cannotOpen;
        QTest::newRow("-display names one that does not open")
            << QString() << QStringList{"-display", dead} << 1 << cannotOpen;
    }
    void withoutADisplay() {
        QFETCH(QString, display);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        AppHome home;
        Run r;
        QVERIFY(run(home, home.environment(display), args, r));
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
        if (exitCode == 1) QCOMPARE(r.err, err);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
