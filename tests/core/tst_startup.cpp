/*
 * Drives StartupManager through a FakePlatform whose clock can be stepped by hand, with every
 * launch step replaced by a lambda that records its name in calls or reads a field of the test.
 * The manager runs its steps once, after one second of clock sleep, and emits startupFinished.
 * Links reach it through handleURL, which logs them and passes a file path to processFile after
 * the current event, or through receiveURL, which holds them until the launch has finished. Tests
 * that set clock->manual keep that sleep pending until advance is called, so URL handling can be
 * watched on its own. Log lines are read back from the fake and compared exactly, including how
 * long, repeated and varied links are cut and counted, and what a quit writes about files that
 * never started.
 */
#include "FakePlatform.h"
#include "core/StartupManager.h"

#include <QSignalSpy>
#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Names of the steps in the order they were called, compared whole against the expected launch
    // order.
    QStringList calls;
    // Paths handed to processFile, in order, compared against the paths each link should decode
    // to.
    QStringList processed;
    // The lambdas read these fields when a step runs, not when steps() builds them, so a test may
    // change one after constructing the manager, as filesWaiting is set only after the launch.
    bool ollamaRunning = true;
    // Only the exact lower-case value "ollama" makes the launch check the daemon; any other value,
    // a capitalised one included, skips the check.
    QString provider = QStringLiteral("anthropic");
    bool onboarded = true;
    // Files already in the job's queue; hasRoom and the quit count add it to the links still held
    // or on their way.
    int filesWaiting = 0;

    // Builds a fresh Steps set for each manager; every lambda captures this, so it writes into the
    // fields above and must not outlive the test object.
    StartupManager::Steps steps() {
        StartupManager::Steps s;
        s.waitForSettings = [this]() -> QCoro::Task<> {
            calls << "waitForSettings";
            co_return;
        };
        // Both permission queries answer false, which the launch logs as "Accessibility: false,
        // Mic: false".
        s.accessibilityGranted = [] { return false; };
        s.micPermissionGranted = [] { return false; };
        s.connectHotkey = [this] { calls << "connectHotkey"; };
        s.startHotkey = [this] { calls << "startHotkey"; };
        s.installQuickActions = [this] { calls << "installQuickActions"; };
        s.removeInstallLeftovers = [this] { calls << "removeInstallLeftovers"; };
        s.removeJobLeftovers = [this] { calls << "removeJobLeftovers"; };
        // Returning true is what makes the launch log "URL handler registered".
        s.registerUrlScheme = [this] {
            calls << "registerUrlScheme";
            return true;
        };
        s.setReady = [this] { calls << "setReady"; };
        s.checkForUpdate = [this] { calls << "checkForUpdate"; };
        s.polishProvider = [this] { return provider; };
        s.hasCompletedOnboarding = [this] { return onboarded; };
        // Records the check before answering, so a test can see whether the launch asked at all.
        s.isOllamaRunning = [this]() -> QCoro::Task<bool> {
            calls << "isOllamaRunning";
            co_return ollamaRunning;
        };
        s.startOllamaDaemon = [this] { calls << "startOllamaDaemon"; };
        s.showOnboarding = [this] { calls << "showOnboarding"; };
        s.processFile = [this](const QString& p) { processed << p; };
        s.filesWaiting = [this] { return filesWaiting; };
        return s;
    }
    QStringList logLines() const { return fake->logMessages(); }
    // The lines of the links received, without those of the launch sequence running meanwhile.
    QStringList urlLines() const {
        QStringList lines;
        // The plain "URL received: ..." line and the counted "URL received N more times..." line
        // share one prefix, so this filter keeps both forms.
        for (const QString& l : logLines())
            if (l.startsWith(QStringLiteral("URL received")) || l == QStringLiteral("No path in URL"))
                lines << l;
        return lines;
    }

  private slots:
    // Runs before each test function and each data row, so values set by one row do not carry into
    // the next.
    void init() {
        fake = std::make_unique<FakePlatform>();
        calls.clear();
        processed.clear();
        ollamaRunning = true;
        provider = QStringLiteral("anthropic");
        onboarded = true;
        filesWaiting = 0;
    }
    void cleanup() {
        // Let pending sleeps end so no coroutine is left suspended.
        fake->clock->advance(100);
        // Gives the resumed coroutines a turn of the event loop before the fake they sleep on is
        // destroyed.
        QTest::qWait(5);
        fake.reset();
    }

    void launchSequenceRunsOnceInOrderAfterOneSecond() {
        StartupManager m(steps());
        QSignalSpy finished(&m, &StartupManager::startupFinished);
        QVERIFY(calls.isEmpty()); // nothing before the delay
        // Without manual set, the fake clock lets the sleep end by itself; the spy waits up to two
        // seconds for the signal.
        QVERIFY(finished.wait(2000));
        // Exactly one sleep, of one second, comes before any step.
        QCOMPARE(fake->clock->sleeps, QList<double>({1.0}));
        // Every other step runs only after settings have been awaited, and setReady runs before
        // the update check.
        QCOMPARE(calls, QStringList({"waitForSettings", "connectHotkey", "startHotkey", "installQuickActions",
                                     "removeInstallLeftovers", "removeJobLeftovers", "registerUrlScheme",
                                     "setReady", "checkForUpdate"}));
        QCOMPARE(logLines(), QStringList({"=== STARTUP v2.0 ===", "Accessibility: false, Mic: false",
                                          "URL handler registered", "Ready!"}));
        // Waits a little longer, so a second run or a second signal would show in the count.
        QTest::qWait(20);
        QCOMPARE(finished.count(), 1);
    }

    void ollamaAndOnboarding_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QStringList>("ollamaCalls");
        QTest::addColumn<QStringList>("tail"); // last log lines
        // Every row but one sets running to false, so a check would also start the daemon; an
        // empty ollamaCalls shows the provider alone skipped the check.
        QTest::newRow("cloud polish: no check")
            << "anthropic" << false << true << QStringList() << QStringList({"Ready!"});
        // The provider match is case-sensitive, so the capitalised value skips the check.
        QTest::newRow("Ollama capitalised: no check")
            << "Ollama" << false << true << QStringList() << QStringList({"Ready!"});
        QTest::newRow("ollama answers")
            << "ollama" << true << true << QStringList({"isOllamaRunning"}) << QStringList({"Ready!"});
        // Both branches at once: the onboarding line follows "Ready!", and the daemon start comes
        // after that.
        QTest::newRow("ollama silent, first run")
            << "ollama" << false << false << QStringList({"isOllamaRunning", "startOllamaDaemon"})
            << QStringList({"Ready!", "Onboarding panel shown", "Auto-starting Ollama..."});
    }
    void ollamaAndOnboarding() {
        QFETCH(QString, provider);
        QFETCH(bool, running);
        QFETCH(bool, onboarded);
        QFETCH(QStringList, ollamaCalls);
        QFETCH(QStringList, tail);
        this->provider = provider;
        ollamaRunning = running;
        this->onboarded = onboarded;
        StartupManager m(steps());
        QSignalSpy finished(&m, &StartupManager::startupFinished);
        QVERIFY(finished.wait(2000));
        // Gives work still queued after the signal time to log before the tail is compared.
        QTest::qWait(20);
        QStringList ollama;
        for (const QString& c : calls)
            if (c.contains(QStringLiteral("Ollama"))) ollama << c;
        QCOMPARE(ollama, ollamaCalls);
        const QStringList lines = logLines();
        // Compares only the last tail.size() lines, since the earlier launch lines are the same in
        // every row.
        QCOMPARE(lines.mid(lines.size() - tail.size()), tail);
        // showOnboarding must be called exactly when the row is not onboarded.
        QCOMPARE(calls.contains(QStringLiteral("showOnboarding")), !onboarded);
    }

    void urls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("lastLog");
        // Each row gives the link, the paths processFile should receive and the last log line; the
        // first log line is always "URL received: " plus the link.
        QTest::newRow("encoded space")
            << "brindlewave://transcribe?path=%2Ftmp%2Fa%20b.docx" << QStringList({"/tmp/a b.docx"})
            << "URL received: brindlewave://transcribe?path=%2Ftmp%2Fa%20b.docx";
        QTest::newRow("summarize host")
            << "brindlewave://transcribe-summarize?path=/tmp/x.pdf" << QStringList({"/tmp/x.pdf"})
            << "URL received: brindlewave://transcribe-summarize?path=/tmp/x.pdf";
        // The value is percent-decoded once: %25 becomes % and the 41 after it stays as text.
        QTest::newRow("%2541 decoded once")
            << "brindlewave://transcribe?path=/tmp/50%2541.mp3" << QStringList({"/tmp/50%41.mp3"})
            << "URL received: brindlewave://transcribe?path=/tmp/50%2541.mp3";
        // A plus sign is kept, not read as a space.
        QTest::newRow("plus stays") << "brindlewave://transcribe?path=/tmp/a+b.wav"
                                    << QStringList({"/tmp/a+b.wav"})
                                    << "URL received: brindlewave://transcribe?path=/tmp/a+b.wav";
        // The host is matched with case, so TRANSCRIBE counts as an unknown action.
        QTest::newRow("upper-case host") << "brindlewave://TRANSCRIBE?path=/tmp/a.wav" << QStringList()
                                         << "Unknown URL action: TRANSCRIBE";
        QTest::newRow("other host") << "brindlewave://open?path=/tmp/a.wav" << QStringList()
                                    << "Unknown URL action: open";
        QTest::newRow("empty path") << "brindlewave://transcribe?path=" << QStringList() << "No path in URL";
        QTest::newRow("no =") << "brindlewave://transcribe?path" << QStringList() << "No path in URL";
        // With no path, the no-path line wins over the unknown-host line, so the path is checked
        // before the host.
        QTest::newRow("no query, bad host") << "brindlewave://nope" << QStringList() << "No path in URL";
        QTest::newRow("duplicated item: first wins")
            << "brindlewave://transcribe?path=/tmp/first.wav&path=/tmp/second.wav"
            << QStringList({"/tmp/first.wav"})
            << "URL received: brindlewave://transcribe?path=/tmp/first.wav&path=/tmp/second.wav";
        QTest::newRow("relative path rejected") << "brindlewave://transcribe?path=tmp/a.wav" << QStringList()
                                                << "URL path is not absolute, ignored: tmp/a.wav";
        QTest::newRow("dot path rejected") << "brindlewave://transcribe?path=..%2Fa.wav" << QStringList()
                                           << "URL path is not absolute, ignored: ../a.wav";
        // Qt's resource prefix: QDir takes ":" and ":/x" for absolute paths.
        QTest::newRow("resource-style path") << "brindlewave://transcribe?path=%3A%2Fx" << QStringList()
                                             << "URL path is not absolute, ignored: :/x";
        // With scheme e and host t, this row still ends at the absolute-path check rather than the
        // unknown-action line, so that check also runs before the host is tested.
        QTest::newRow("lone colon") << "e://t?path=:" << QStringList()
                                    << "URL path is not absolute, ignored: :";
    }
    void urls() {
        QFETCH(QString, url);
        QFETCH(QStringList, paths);
        QFETCH(QString, lastLog);
        fake->clock->manual = true; // the launch sequence stays pending
        StartupManager m(steps());
        m.handleURL(url);
        QVERIFY(processed.isEmpty()); // handed on after the current event
        // Ten milliseconds of event loop let the deferred hand-off run.
        QTest::qWait(10);
        QCOMPARE(processed, paths);
        const QStringList lines = logLines();
        QCOMPARE(lines.first(), QStringLiteral("URL received: ") + url);
        QCOMPARE(lines.last(), lastLog);
    }

    // A link from outside can be of any size: each logged value is cut.
    void longValuesAreLoggedCut_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("lines");
        // An 18-character prefix plus 65518 letters makes a link of exactly 65536 characters, the
        // count the cut line reports; only its first 1024 characters are logged, followed by an
        // ellipsis and the total.
        const QString query = QStringLiteral("brindlewave://x?q=") + QString(64 * 1024 - 18, u'A');
        QTest::newRow("64 KB link") << query
                                    << QStringList{"URL received: " + query.left(1024) +
                                                       QStringLiteral("… (65536 characters in all)"),
                                                   "No path in URL"};
        const QString path = QString(5000, u'a');
        // The 30-character prefix plus 5000 letters gives the 5030 in the first line; the path
        // alone, cut the same way, gives the 5000 in the second.
        const QString relative = QStringLiteral("brindlewave://transcribe?path=") + path;
        QTest::newRow("long relative path")
            << relative
            << QStringList{"URL received: " + relative.left(1024) +
                               QStringLiteral("… (5030 characters in all)"),
                           "URL path is not absolute, ignored: " + path.left(1024) +
                               QStringLiteral("… (5000 characters in all)")};
    }
    void longValuesAreLoggedCut() {
        QFETCH(QString, url);
        QFETCH(QStringList, lines);
        fake->clock->manual = true;
        StartupManager m(steps());
        m.handleURL(url);
        QTest::qWait(10);
        QCOMPARE(logLines(), lines);
        // Neither link names an absolute file, so nothing is handed on.
        QVERIFY(processed.isEmpty());
    }

    // A burst of one link is counted, not logged again and again; every
    // request is still handled.
    void aRepeatedLinkIsCounted() {
        fake->clock->manual = true;
        StartupManager m(steps());
        const QString noPath = QStringLiteral("brindlewave://x");
        // All 1000 arrive at the same clock time; only the first is logged, with its no-path line.
        for (int i = 0; i < 1000; ++i)
            m.handleURL(noPath);
        // (The launch sequence runs meanwhile; its lines are left out below.)
        fake->clock->advance(4);
        QTest::qWait(10);
        // Four seconds after the first line, a repeat is still only counted, so the filtered lines
        // stay at the first pair.
        m.handleURL(noPath);
        QCOMPARE(urlLines(), QStringList({"URL received: brindlewave://x", "No path in URL"}));

        // At five seconds the next repeat is logged again, preceded by one count line: 999 from
        // the burst plus the one at four seconds, 1000 in all.
        fake->clock->advance(1);
        QTest::qWait(10);
        m.handleURL(noPath);
        const QString file = QStringLiteral("brindlewave://transcribe?path=/tmp/a.wav");
        // Of three identical file links, the first is logged and the other 2 counted; the
        // different no-path link after them writes that count before its own lines, and all three
        // still reach processFile.
        for (int i = 0; i < 3; ++i)
            m.handleURL(file);
        m.handleURL(noPath);
        QTest::qWait(10);
        QCOMPARE(processed, QStringList({"/tmp/a.wav", "/tmp/a.wav", "/tmp/a.wav"}));
        QCOMPARE(urlLines(),
                 QStringList({"URL received: brindlewave://x", "No path in URL",
                              "URL received 1000 more times since the last such line (not logged): "
                              "brindlewave://x",
                              "URL received: brindlewave://x", "No path in URL", "URL received: " + file,
                              "URL received 2 more times since the last such line (not logged): " + file,
                              "URL received: brindlewave://x", "No path in URL"}));
    }

    // A run of different links (a selection of files handed over at once, or
    // a caller that makes links up) is logged for its first few; the rest
    // are counted as repeats are, and every request is still handled.
    void aRunOfDifferentLinksIsCounted() {
        fake->clock->manual = true;
        StartupManager m(steps());
        // The launch sequence first: its sleep ends once, not at each move of the clock below.
        fake->clock->advance(1);
        QTest::qWait(10);
        const auto link = [](int i) {
            return QStringLiteral("brindlewave://transcribe?path=/tmp/%1.pdf").arg(i);
        };
        QStringList paths;
        const auto handOver = [&](int i) {
            m.handleURL(link(i));
            paths << QStringLiteral("/tmp/%1.pdf").arg(i);
        };
        // Thirty links at one clock time: the first five are logged and the rest counted.
        for (int i = 0; i < 30; ++i)
            handOver(i);
        // The run goes on, its links less than a second apart: after a while
        // its count is written with the next one.
        for (int i = 30; i < 40; ++i) {
            // Link 30 comes at +0.5 s and link 39 at +5.0 s; when link 39 arrives, the count of
            // links 5 to 38, 34 in all, is written naming link 38 as the last counted, and link 39
            // is then logged in full.
            fake->clock->advance(0.5);
            handOver(i);
        }
        // After a quiet second, a new run.
        fake->clock->advance(2);
        // Two seconds after link 39 nothing has been counted since it, so link 40 is logged with
        // no count line before it.
        handOver(40);
        QTest::qWait(10);
        // Every link, logged or only counted, reached processFile in order.
        QCOMPARE(processed, paths);
        QStringList expected;
        for (int i = 0; i < 5; ++i)
            expected << "URL received: " + link(i);
        expected << "URL received 34 more times since the last such line (not logged), the last of them: " +
                        link(38)
                 << "URL received: " + link(39) << "URL received: " + link(40);
        QCOMPARE(urlLines(), expected);
    }
    // A caller that sends a different link of the largest size nonstop, at
    // the pace the running instance takes them, for half a minute.
    void aFloodOfDifferentLinksKeepsTheLogSmall() {
        fake->clock->manual = true;
        StartupManager m(steps());
        // Ends the launch sleep first, so its lines fall before the measured part of the log.
        fake->clock->advance(1);
        QTest::qWait(10);
        // Measures UTF-8 bytes from here on, so the launch lines are not counted.
        const qsizetype before = fake->readLog().toUtf8().size();
        for (int i = 0; i < 120; ++i) {
            // A 20-character prefix holding a three-digit index, plus 65516 letters, makes each
            // link exactly 65536 characters and each one different; 120 of them, 0.25 s apart,
            // span 30 seconds.
            m.handleURL(QStringLiteral("brindlewave://x?%1=").arg(i, 3, 10, QLatin1Char('0')) +
                        QString(64 * 1024 - 20, u'q'));
            fake->clock->advance(0.25);
        }
        QTest::qWait(10);
        const qsizetype bytes = fake->readLog().toUtf8().size() - before;
        // Under 20 KB for 120 links of 64 KB each means no link may be logged whole and the cut
        // lines must be few.
        QVERIFY2(bytes < 20 * 1024, qPrintable(QStringLiteral("%1 bytes in the log").arg(bytes)));
    }

    void unparseableUrlIsDroppedSilently() {
        fake->clock->manual = true;
        StartupManager m(steps());
        // Neither an empty string nor a link that does not parse leaves any line, not even the
        // "URL received" one.
        m.handleURL(QString());
        m.handleURL(QStringLiteral("http://[::1"));
        QTest::qWait(10);
        QVERIFY(logLines().isEmpty());
    }

    void urlsBeforeTheHandlerAreHeldThenHandledInOrder() {
        fake->clock->manual = true;
        StartupManager m(steps());
        QSignalSpy finished(&m, &StartupManager::startupFinished);
        // Unlike handleURL, receiveURL holds links until the launch has finished.
        m.receiveURL(QStringLiteral("brindlewave://transcribe?path=/tmp/one.wav"));
        m.receiveURL(QStringLiteral("brindlewave://transcribe?path=/tmp/two.wav"));
        // At 0.9 s the one-second sleep is still pending, so neither the launch nor the held links
        // have run.
        fake->clock->advance(0.9);
        QTest::qWait(10);
        QVERIFY(processed.isEmpty());
        QCOMPARE(finished.count(), 0);
        fake->clock->advance(0.1);
        // The signal may already have fired inside advance, hence the count check before waiting.
        QVERIFY(finished.count() == 1 || finished.wait(2000));
        QTest::qWait(10);
        // The held links are handled in the order they were received.
        QCOMPARE(processed, QStringList({"/tmp/one.wav", "/tmp/two.wav"}));
        // After the launch, a received link is passed on after the current event without being
        // held.
        m.receiveURL(QStringLiteral("brindlewave://transcribe?path=/tmp/three.wav"));
        QTest::qWait(10);
        QCOMPARE(processed.last(), QStringLiteral("/tmp/three.wav"));
    }

    // Each link a later launch was told was taken is a file waiting for its
    // job until the job starts: held for the handler, on its way to the job,
    // or in the job's queue. Together they decide whether there is room for
    // one more, and a quit writes how many never started.
    void filesNotStartedAreCountedAtAQuit_data() {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<bool>("handlerReady"); // else the links are held for it
        QTest::addColumn<int>("waiting");       // in the job's queue
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("line"); // empty: none
        const QString link = QStringLiteral("brindlewave://transcribe?path=/tmp/a.wav");
        // The cap on waiting files; the last two rows sit just at it and just below it.
        const QString max = QString::number(StartupManager::kMaxWaitingFiles);
        QTest::newRow("none") << QStringList{} << true << 0 << true << QString();
        QTest::newRow("one in the queue")
            << QStringList{} << true << 1 << true << "File transcription: 1 queued file not started at quit";
        // Accepted links still on their way to processFile count as waiting.
        QTest::newRow("on their way to the job") << QStringList{link, link} << true << 0 << true
                                                 << "File transcription: 2 queued files not started at quit";
        // Three held links plus 12 in the queue make the 15 in the line.
        QTest::newRow("held for the handler, and in the queue")
            << QStringList{link, link, link} << false << 12 << true
            << "File transcription: 15 queued files not started at quit";
        // Links that fail the host or path check are no job and are not counted.
        QTest::newRow("links that are no jobs")
            << QStringList{QStringLiteral("brindlewave://open?path=/tmp/a.wav"),
                           QStringLiteral("brindlewave://transcribe?path=")}
            << true << 0 << true << QString();
        // kMaxWaitingFiles minus one in the queue, plus one on its way, reach the cap, so hasRoom
        // is false; there is room only while the total stays below it.
        QTest::newRow("full with one on its way")
            << QStringList{link} << true << StartupManager::kMaxWaitingFiles - 1 << false
            << "File transcription: " + max + " queued files not started at quit";
        // One below the cap still leaves room.
        QTest::newRow("room for one more")
            << QStringList{} << true << StartupManager::kMaxWaitingFiles - 1 << true
            << "File transcription: " + QString::number(StartupManager::kMaxWaitingFiles - 1) +
                   " queued files not started at quit";
    }
    void filesNotStartedAreCountedAtAQuit() {
        QFETCH(QStringList, links);
        QFETCH(bool, handlerReady);
        QFETCH(int, waiting);
        QFETCH(bool, room);
        QFETCH(QString, line);
        fake->clock->manual = true;
        StartupManager m(steps());
        // In rows with the handler ready, the launch is let finish first; otherwise the links stay
        // held.
        if (handlerReady) {
            QSignalSpy finished(&m, &StartupManager::startupFinished);
            fake->clock->advance(1.0);
            QVERIFY(finished.count() == 1 || finished.wait(2000));
        }
        // Set only now, because the lambda reads the field when the manager asks for it.
        filesWaiting = waiting;
        for (const QString& l : links)
            m.receiveURL(l);
        QCOMPARE(m.hasRoom(), room);
        const qsizetype before = logLines().size();
        // Quit before the event loop passes anything on.
        emit QCoreApplication::instance()->aboutToQuit({});
        const QStringList written = logLines().mid(before);
        // An empty expected line means the quit writes nothing, as when no file waits.
        QCOMPARE(written, line.isEmpty() ? QStringList{} : QStringList{line});
        // Quitting did not hand any link on.
        QVERIFY(processed.isEmpty());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
