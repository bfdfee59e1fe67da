#include "FakeProgram.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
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

    // This tree configured in a folder of its own with `options`, as a
    // machine without the tests' packages would: cmake's output and the
    // build rules it wrote.
    struct Configured {
        bool ok = false;
        QByteArray output;
        QByteArray ninja;
    };
    static Configured configure(const QStringList& options) {
        QTemporaryDir build;
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(CMAKE_COMMAND),
                    QStringList{QStringLiteral("-S"), QStringLiteral(SOURCE_DIR), QStringLiteral("-B"),
                                build.path(), QStringLiteral("-G"), QStringLiteral("Ninja")} +
                        options);
        Configured out;
        if (!cmake.waitForStarted()) return out;
        if (!cmake.waitForFinished(240000)) {
            cmake.kill();
            cmake.waitForFinished();
            out.output = "cmake did not finish";
            return out;
        }
        out.output = cmake.readAll();
        out.ok = cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
        QFile rules(build.filePath(QStringLiteral("build.ninja")));
        if (rules.open(QIODevice::ReadOnly)) out.ninja = rules.readAll();
        return out;
    }

  private slots:
    void eachRoadInstallsWhatItNeeds_data() {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("unwanted");
        const QStringList build{"cmake",  "qt6-base-dev", "libpulse-dev", "libxkbcommon-x11-dev",
                                "ffmpeg", "xdotool",      "python3-venv"};
        // Google Benchmark and clang-format (165 MB with the LLVM libraries) serve bench/ and the
        // developer, QtKeychain one desktop test, never the build of the app.
        const QStringList tests{"xvfb",
                                "trayer",
                                "pulseaudio",
                                "gnome-keyring",
                                "espeak-ng",
                                "openbox",
                                "alacritty",
                                "xterm",
                                "groff",
                                "poppler-utils",
                                "libbenchmark-dev",
                                "clang-format",
                                "x11-xkb-utils",
                                "qtkeychain-qt6-dev",
                                "fonts-noto-core"};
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

    // The install road's build (the release preset) without Google Benchmark,
    // which only the tests' group installs: configured, the benchmarks left out.
    void theReleaseBuildNeedsNoBenchmarkLibrary() {
        const Configured c = configure({QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
                                        QStringLiteral("-DBRINDLEWAVE_TESTS=OFF"),
                                        QStringLiteral("-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON")});
        QVERIFY2(c.ok, c.output.constData());
        QVERIFY2(c.output.contains("the benchmarks are not built"), c.output.constData());
        QVERIFY(c.ninja.contains("build brindlewave:"));
        QVERIFY(!c.ninja.contains("bench_log"));
    }

    // QtKeychain, which only the keychain's desktop test uses, comes with the
    // tests' packages: without it the tests, the desktop ones too, still
    // configure and only that test is left out.
    void theTestsNeedNoKeychainLibraryButOneTest() {
        const Configured c = configure({QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
                                        QStringLiteral("-DBRINDLEWAVE_DESKTOP_TESTS=ON"),
                                        QStringLiteral("-DBRINDLEWAVE_BENCH=OFF"),
                                        QStringLiteral("-DCMAKE_DISABLE_FIND_PACKAGE_Qt6Keychain=ON")});
        QVERIFY2(c.ok, c.output.constData());
        QVERIFY2(c.output.contains("tst_desktop_secretservicekeychain is not built"), c.output.constData());
        QVERIFY(c.ninja.contains("build brindlewave:"));
        QVERIFY(c.ninja.contains("build tst_desktop_keyboard:"));
        QVERIFY(!c.ninja.contains("tst_desktop_secretservicekeychain"));
    }

    void anUnknownGroupInstallsNothing() {
        int exitCode = 0;
        QCOMPARE(installed({QStringLiteral("test")}, &exitCode), QStringList());
        QCOMPARE(exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestSetupScript)
#include "tst_setupscript.moc"
