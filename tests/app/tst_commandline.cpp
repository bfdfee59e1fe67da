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
    }
    void answersAndExits() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        AppHome home;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), args);
        QVERIFY(app.waitForStarted());
        if (!app.waitForFinished(30000)) {
            AppHome::end(app);
            QFAIL("the binary went on running");
        }
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), exitCode);
        const QString stdOut = QString::fromUtf8(app.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(app.readAllStandardError());
        if (exitCode == 0) {
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
            QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
        } else {
            QVERIFY2(stdOut.isEmpty(), qPrintable(stdOut));
            QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));
            QVERIFY2(stdErr.contains(QStringLiteral("Usage: brindlewave ")), qPrintable(stdErr));
        }
        if (out.startsWith(QStringLiteral("Usage")))
            for (const char* option : {"--help", "--version"})
                QVERIFY2(stdOut.contains(QLatin1String(option)), option);
        // Nothing started: no log, no settings, no socket.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".local/share/Brindlewave"))));
        QVERIFY(QDir(home.runtimePath()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
