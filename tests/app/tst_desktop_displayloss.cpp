#include "AppHome.h"
#include "PrivateServers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

// The real app on an X server of its own with a PulseAudio server of its own:
// the X server ends (a logout, a display server restart) while the hotkey is
// held and the output dimmed, or after a dictation. The app must end by
// itself, by an exit and not a signal, with the sink's volume as it was
// before the recording and its stores readable.
class TestDesktopDisplayLoss : public QObject {
    Q_OBJECT
    PrivatePulseServer pulse;

    static int xdo(const QString& display, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        if (!p.waitForFinished(10000)) {
            AppHome::end(p);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

  private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral("/usr/bin/xdotool")));
        QVERIFY(pulse.startWithMicrophone());
    }

    void displayEnds_data() {
        QTest::addColumn<bool>("recording");
        QTest::newRow("during a recording") << true;
        QTest::newRow("after a recording") << false;
    }
    void displayEnds() {
        QFETCH(bool, recording);
        // Channels apart, so the restore must put back each one as it was.
        QCOMPARE(pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("test"),
                              QStringLiteral("70%"), QStringLiteral("45%")}),
                 0);
        const QList<quint32> before = pulse.sinkVolume();
        QCOMPARE(before.size(), 2);

        PrivateXServer x;
        QVERIFY(x.start());
        AppHome home;
        QProcessEnvironment env = home.environment(x.display());
        env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
        // A sanitizer's report ends the process by a signal, never as an exit.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("abort_on_error=1"));
        env.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("halt_on_error=1:abort_on_error=1"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(QProcess::nullDevice());
        const QString errors = home.filePath(QStringLiteral("stderr.txt"));
        app.setStandardErrorFile(errors);
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), {});
        QVERIFY(app.waitForStarted());
        auto ended = qScopeGuard([&] {
            AppHome::end(app);
            pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("test"), QStringLiteral("100%")});
        });
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("Ready!")), 30000);

        // The default hotkey, left Control, held past the hold threshold.
        QCOMPARE(xdo(x.display(), {QStringLiteral("keydown"), QStringLiteral("Control_L")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("Audio dimmed")), 20000);
        QVERIFY(pulse.sinkVolume() != before);
        if (!recording) {
            QTest::qWait(500);
            QCOMPARE(xdo(x.display(), {QStringLiteral("keyup"), QStringLiteral("Control_L")}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("DICTATION: STOP")), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(pulse.sinkVolume(), before, 20000);
            // No key is set: the dictation ends in an error, whose result display
            // waits before it hides the overlay.
            QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("ERROR: ")), 20000);
        }

        x.stop();
        if (!app.waitForFinished(30000)) QFAIL("the app outlived its display");
        QFile errorText(errors);
        QVERIFY(errorText.open(QIODevice::ReadOnly));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, errorText.readAll().right(4000).constData());
        QCOMPARE(pulse.sinkVolume(), before);
        // The stores that exist are whole.
        for (const char* name : {"history.json", "custom_modes.json"}) {
            QFile f(home.filePath(QStringLiteral(".local/share/Brindlewave/") + QLatin1String(name)));
            if (!f.exists()) continue;
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!QJsonDocument::fromJson(f.readAll()).isNull(), name);
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktopDisplayLoss)
#include "tst_desktop_displayloss.moc"
