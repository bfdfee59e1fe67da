#include "FakeProgram.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// scripts/setup on a machine where nothing is installed yet, with apt-get
// standing in: what each road asks to install. The install road (scripts/run)
// gets the build's and the app's packages only; the tests and the fuzzers ask
// for theirs.
class TestSetupScript : public QObject {
    Q_OBJECT

    // The packages `scripts/setup ARGS` asks apt-get to install, or the exit code when it fails.
    static QStringList installed(const QStringList& args, int* exitCode = nullptr) {
        QTemporaryDir bin;
        writeFakeProgram(bin.filePath(QStringLiteral("dpkg-query")),
                         "#!/bin/sh\nexit 1\n"); // nothing installed
        writeFakeProgram(bin.filePath(QStringLiteral("sudo")), "#!/bin/sh\nexec \"$@\"\n");
        FakeProgram apt(QStringLiteral("apt-get"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   bin.path() + QLatin1Char(':') + apt.dir() + QStringLiteral(":/usr/bin:/bin"));
        QProcess setup;
        setup.setProcessEnvironment(env);
        setup.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        setup.start(QFINDTESTDATA("../../scripts/setup"), args);
        if (!setup.waitForFinished(60000)) {
            setup.kill();
            setup.waitForFinished();
        }
        if (exitCode) *exitCode = setup.exitCode();
        for (const QStringList& call : apt.calls())
            if (call.value(0) == QLatin1String("install"))
                return call.filter(QRegularExpression(QStringLiteral("^[^-]")));
        return {};
    }

  private slots:
    void eachRoadInstallsWhatItNeeds_data() {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("unwanted");
        const QStringList build{"cmake", "qt6-base-dev", "libpulse-dev", "ffmpeg", "xdotool", "python3-venv"};
        const QStringList tests{"xvfb",    "trayer",    "pulseaudio", "gnome-keyring", "espeak-ng",
                                "openbox", "alacritty", "xterm",      "groff",         "poppler-utils"};
        const QStringList fuzz{"clang", "libclang-rt-dev"};
        QTest::newRow("the build and the app") << QStringList() << build << tests + fuzz;
        QTest::newRow("with the tests") << QStringList{"tests"} << build + tests << fuzz;
        QTest::newRow("with the fuzzers") << QStringList{"fuzz"} << build + fuzz << tests;
        QTest::newRow("everything") << QStringList{"tests", "fuzz"} << build + tests + fuzz << QStringList();
    }
    void eachRoadInstallsWhatItNeeds() {
        QFETCH(QStringList, groups);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, unwanted);
        const QStringList packages = installed(groups);
        for (const QString& p : wanted)
            QVERIFY2(packages.contains(p), qPrintable(p));
        for (const QString& p : unwanted)
            QVERIFY2(!packages.contains(p), qPrintable(p));
        QStringList once = packages;
        QCOMPARE(once.removeDuplicates(), 0);
    }

    void anUnknownGroupInstallsNothing() {
        int exitCode = 0;
        QCOMPARE(installed({QStringLiteral("test")}, &exitCode), QStringList());
        QCOMPARE(exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestSetupScript)
#include "tst_setupscript.moc"
