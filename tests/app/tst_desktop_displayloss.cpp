#include "AppHome.h"
#include "PdfBytes.h"
#include "PrivateServers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QUrl>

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

    // Starts the real app on `x` with the test's PulseAudio server; the file
    // its standard error goes to.
    QString start(QProcess& app, const AppHome& home, const PrivateXServer& x, const QStringList& arguments) {
        QProcessEnvironment env = home.environment(x.display());
        env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
        // A sanitizer's report ends the process by a signal, never as an exit.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("abort_on_error=1"));
        env.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("halt_on_error=1:abort_on_error=1"));
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(QProcess::nullDevice());
        const QString errors = home.filePath(QStringLiteral("stderr.txt"));
        app.setStandardErrorFile(errors);
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), arguments);
        return errors;
    }

    // A PDF of `pages` pages of plain text, all drawn by one content stream:
    // small on disk, and laid out again for every page it is read.
    static bool writeLongPdf(const QString& path, int pages) {
        QByteArray lines;
        for (int y = 740; y > 60; y -= 14)
            lines += "BT /F1 10 Tf 56 " + QByteArray::number(y) +
                     " Td (The quick brown fox jumps over the lazy dog, line after line.) Tj ET\n";
        QList<QByteArray> objects;
        QByteArray kids;
        for (int p = 0; p < pages; ++p)
            kids += QByteArray::number(5 + p) + " 0 R ";
        objects << "<< /Type /Catalog /Pages 2 0 R >>"
                << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>"
                << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
                << "<< /Length " + QByteArray::number(lines.size()) + " >>\nstream\n" + lines + "endstream";
        for (int p = 0; p < pages; ++p)
            objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       "/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>";
        const QByteArray pdf = pdfFromObjects(objects);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(pdf) == pdf.size();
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
        QProcess app;
        const QString errors = start(app, home, x, {});
        QVERIFY(app.waitForStarted());
        auto ended = qScopeGuard([&] {
            AppHome::end(app);
            pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("test"), QStringLiteral("100%")});
        });
        QTRY_VERIFY2_WITH_TIMEOUT(home.log().contains(QStringLiteral("Ready!")),
                                  qPrintable(home.log().right(3000)), 30000);

        // The default hotkey, left Control, held past the hold threshold.
        QCOMPARE(xdo(x.display(), {QStringLiteral("keydown"), QStringLiteral("Control_L")}), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(home.log().contains(QStringLiteral("Audio dimmed")),
                                  qPrintable(home.log().right(3000)), 20000);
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

    // The app ends while a long PDF is being read on a worker, before any
    // dictation (so neither the dimmer nor the history exists yet): by its
    // display going away, or by a quit (SIGTERM ends it as the menu's Quit
    // does). The read must not be inside the PDF library while the process
    // tears that library down: an exit, never a crash or a sanitizer report.
    void endsDuringLongPdf_data() {
        QTest::addColumn<bool>("displayLost");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("during a long PDF, no dictation yet") << true << 1;
        QTest::newRow("quit during a long PDF") << false << 0;
    }
    void endsDuringLongPdf() {
        QFETCH(bool, displayLost);
        QFETCH(int, exitCode);
        PrivateXServer x;
        QVERIFY(x.start());
        AppHome home;
        const QString pdf = home.filePath(QStringLiteral("long.pdf"));
        QVERIFY(writeLongPdf(pdf, 40000));
        QProcess app;
        const QString errors = start(app, home, x,
                                     {QStringLiteral("brindlewave://transcribe?path=") +
                                      QString::fromUtf8(QUrl::toPercentEncoding(pdf))});
        QVERIFY(app.waitForStarted());
        auto ended = qScopeGuard([&] { AppHome::end(app); });
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("FileTranscription: ") + pdf), 30000);
        // Well into the document: its pages take tens of seconds to read.
        QTest::qWait(300);

        if (displayLost)
            x.stop();
        else
            app.terminate();
        if (!app.waitForFinished(30000)) QFAIL("the app did not end");
        QFile errorText(errors);
        QVERIFY(errorText.open(QIODevice::ReadOnly));
        const QByteArray said = errorText.readAll();
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, said.right(4000).constData());
        QVERIFY2(!said.contains("Sanitizer"), said.right(4000).constData());
        QCOMPARE(app.exitCode(), exitCode);
        QVERIFY2(!home.log().contains(QStringLiteral("PDF extracted")), "the read ended before the app did");
    }
};

QTEST_GUILESS_MAIN(TestDesktopDisplayLoss)
#include "tst_desktop_displayloss.moc"
