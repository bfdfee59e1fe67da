#include <QFile>
#include <QTest>
#include <QTimer>

// moc reads only the test class below; it cannot parse the coroutine headers.
#ifndef Q_MOC_RUN
#include "FakeAppServices.h"
#include "FakePlatform.h"
#include "base/Http.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "core/TranscriptionHistory.h"
#include "search/SearchService.h"

#include <stdexcept>
#endif

using Status = AppState::Status;
using PanelState = SearchPanelState;

namespace {
// Spelled out byte by byte, so the source's own encoding cannot hide a wrong sign.
const QString readyText = QString::fromUtf8("Ready \xE2\x80\x94 hold your hotkey to dictate");
const QString apiMessage = QString::fromUtf8("API error \xE2\x80\x94 check your keys in Settings");
const QString internetMessage = QString::fromUtf8("No internet \xE2\x80\x94 check connection");
} // namespace

class TestAppState : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<FakeAppServices> fake;
    std::unique_ptr<AppState> app;
    QStringList statusTrail;   // statusText after every change
    QList<double> statusTimes; // clock time of every change

    // Runs queued work and the fake clock's sleeps (each a turn of the event loop).
    void settle() {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    QStringList logLines() const { return platform->logMessages(); }
    double now() const { return platform->clock->now(); }

    // Records, stops and runs the processing up to the transcriber's answer.
    void recordAndStop() {
        app->startRecording();
        app->stopAndProcess();
        settle();
        QVERIFY(!fake->transcribeCalls.isEmpty());
    }
    // Records and stops a dictation, or a voice search, and runs what follows.
    void captureAndProcess(bool search) {
        if (search) {
            app->startSearchRecording();
            app->stopSearchAndProcess();
        } else {
            app->startRecording();
            app->stopAndProcess();
        }
        settle();
    }
    void dictate(const QString& transcript) {
        recordAndStop();
        fake->transcribeCalls.last().answer.resolve(transcript);
        settle();
    }
    void dictateFailing(const QString& description) {
        recordAndStop();
        fake->transcribeCalls.last().answer.fail(std::runtime_error(description.toStdString()));
        settle();
    }

  private slots:
    void init() {
        platform = std::make_unique<FakePlatform>();
        settings = std::make_unique<AppSettings>();
        fake = std::make_unique<FakeAppServices>(platform->clock.get());
        fake->autoPolish = [](const QString& text, const PolishMode&) { return text; };
        app = std::make_unique<AppState>(fake->services(), *settings);
        statusTrail.clear();
        statusTimes.clear();
        connect(app.get(), &AppState::statusChanged, this, [this] {
            statusTrail.append(app->statusText());
            statusTimes.append(now());
        });
    }
    void cleanup() {
        // Every task runs to its end before the controller goes.
        for (auto& c : fake->transcribeCalls)
            if (!c.answer.answered()) c.answer.fail(std::runtime_error("test over"));
        for (auto& c : fake->polishCalls)
            if (!c.answer.answered()) c.answer.fail(std::runtime_error("test over"));
        for (auto& c : fake->searchCalls)
            if (!c.answer.answered()) c.answer.fail(std::runtime_error("test over"));
        settle();
        app.reset();
        fake.reset();
        settings.reset();
        platform.reset();
    }

    void statusEquality() {
        QVERIFY(Status::done(12, 3.44) == Status::done(12, 3.44));
        QVERIFY(!(Status::done(12, 3.44) == Status::done(12, 3.45)));
        QVERIFY(!(Status::done(12, 3.44) == Status::done(11, 3.44)));
        QVERIFY(Status::error(QStringLiteral("a")) == Status::error(QStringLiteral("a")));
        QVERIFY(!(Status::error(QStringLiteral("a")) == Status::error(QStringLiteral("b"))));
        QVERIFY(!(Status::ready() == Status::loading()));
        QVERIFY(!(Status::error(QString()) == Status::ready()));
        QVERIFY(Status() == Status::loading());
    }

    void statusText_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<QString>("text");
        QTest::newRow("loading") << Status::loading() << false << QStringLiteral("Loading...");
        QTest::newRow("ready") << Status::ready() << false << readyText;
        QTest::newRow("recording") << Status::recording() << false << QStringLiteral("Recording...");
        QTest::newRow("hands-free") << Status::recording() << true
                                    << QString::fromUtf8(
                                           "\xF0\x9F\x8E\x99 Hands-free \xE2\x80\x94 release to stop");
        QTest::newRow("transcribing") << Status::transcribing() << true << QStringLiteral("Transcribing...");
        QTest::newRow("polishing") << Status::polishing() << false << QStringLiteral("Polishing...");
        QTest::newRow("done") << Status::done(12, 3.44) << false
                              << QString::fromUtf8("\xE2\x9C\x85 12 words in 3.4s");
        QTest::newRow("done rounds") << Status::done(1, 0.05) << false
                                     << QString::fromUtf8("\xE2\x9C\x85 1 words in 0.1s");
        QTest::newRow("error") << Status::error(QStringLiteral("No speech detected")) << false
                               << QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F No speech detected");
    }
    void statusText() {
        QFETCH(Status, status);
        QFETCH(bool, handsFree);
        QFETCH(QString, text);
        fake->handsFree = handsFree;
        app->setStatus(status);
        QCOMPARE(app->statusText(), text);
    }

    void dictationFromKeyDownToPastedText() {
        settings->setLanguage(QStringLiteral("en"));
        fake->autoPolish = [](const QString& text, const PolishMode& mode) {
            return QStringLiteral("Hello, world.");
        };
        app->setStatus(Status::ready());
        statusTrail.clear();
        recordAndStop();
        QCOMPARE(fake->transcribeCalls.first().wav, fake->wav);
        QCOMPARE(fake->transcribeCalls.first().language, std::optional<QString>(QStringLiteral("en")));
        platform->clock->advance(3.44);
        fake->transcribeCalls.first().answer.resolve(QStringLiteral("hello world"));
        settle();

        QCOMPARE(fake->polishCalls.size(), 1);
        QCOMPARE(fake->polishCalls.first().text, QStringLiteral("hello world"));
        QCOMPARE(fake->polishCalls.first().mode.id, QStringLiteral("clean"));
        QCOMPARE(fake->events,
                 (QStringList{"dim", "recorder start", "overlay show", "restore", "recorder stop",
                              "paste Hello, world.", "history Hello, world.", "overlay hide"}));
        QCOMPARE(platform->sounds->played, (QStringList{"Tink", "Pop", "Glass"}));
        QCOMPARE(fake->history.size(), 1);
        QCOMPARE(fake->history.first().raw, QStringLiteral("hello world"));
        QCOMPARE(fake->history.first().polished, QStringLiteral("Hello, world."));
        QCOMPARE(fake->history.first().mode, QStringLiteral("clean"));
        QVERIFY(qAbs(fake->history.first().duration - 3.44) < 1e-9);
        QCOMPARE(statusTrail, (QStringList{"Recording...", "Transcribing...", "Polishing...",
                                           QString::fromUtf8("\xE2\x9C\x85 2 words in 3.4s"), readyText}));
        QCOMPARE(logLines(), (QStringList{"startRecording", "stopAndProcess", "wav size: 108",
                                          "Transcribing...", "RAW: hello world...", "Polishing [clean]...",
                                          "POLISHED: Hello, world....", "Done: 2w in 3.4s"}));
    }

    void dictationEndsInTheHistoryStore() {
        TranscriptionHistory store(platform->locations->appSupportDir() + QStringLiteral("/history.json"));
        AppStateServices services = fake->services();
        services.addToHistory = [&store](const QString& raw, const QString& polished, const QString& mode,
                                         double duration) { store.add(raw, polished, mode, duration); };
        AppState state(services, *settings);
        fake->autoTranscript = QStringLiteral("two  words");
        fake->frontmost = QStringLiteral("com.microsoft.VSCode");
        state.startRecording();
        state.stopAndProcess();
        settle();
        QCOMPARE(store.entries().size(), 1);
        const TranscriptionEntry& e = store.entries().first();
        QCOMPARE(e.rawText, QStringLiteral("two  words"));
        QCOMPARE(e.polishedText, QStringLiteral("two  words"));
        QCOMPARE(e.mode, QStringLiteral("coding"));
        QCOMPARE(e.wordCount, 2);
        store.flush();
        QVERIFY(QFile::exists(store.path()));
        QCOMPARE(state.status(), Status::ready());
    }

    void stopReturnsBeforeProcessing() {
        fake->autoTranscript = QStringLiteral("hi");
        app->startRecording();
        app->stopAndProcess();
        QCOMPARE(app->status(), Status::transcribing());
        QVERIFY(fake->transcribeCalls.isEmpty());
        settle();
        QCOMPARE(fake->pasted, QStringList{"hi"});
    }

    void language_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("sent");
        QTest::newRow("auto detects") << QStringLiteral("auto") << false;
        QTest::newRow("de") << QStringLiteral("de") << true;
        QTest::newRow("Auto is a code") << QStringLiteral("Auto") << true;
    }
    void language() {
        QFETCH(QString, setting);
        QFETCH(bool, sent);
        settings->setLanguage(setting);
        dictate(QStringLiteral("x"));
        QCOMPARE(fake->transcribeCalls.first().language, sent ? std::optional(setting) : std::nullopt);
    }

    void modeChoice_data() {
        QTest::addColumn<bool>("appAware");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("frontmost");
        QTest::addColumn<QString>("polishedWith");
        QTest::addColumn<QString>("stored");
        const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");
        const auto row = [](const char* name, bool aware, const QString& active, const QString& front,
                            const char* polished, const char* stored) {
            QTest::newRow(name) << aware << active << front << QString::fromLatin1(polished)
                                << QString::fromLatin1(stored);
        };
        row("clean in slack", true, "clean", slack, "casual", "casual");
        row("clean in an unknown app", true, "clean", "org.gnome.Terminal", "clean", "clean");
        row("clean without an app", true, "clean", "", "clean", "clean");
        row("ids are case-sensitive", true, "clean", "com.tinyspeck.SlackMacGap", "clean", "clean");
        row("app-aware off", false, "clean", slack, "clean", "clean");
        row("professional ignores the app", true, "professional", slack, "professional", "professional");
        row("custom mode ignores the app", true, "custom-1", slack, "custom-1", "custom-1");
        row("deleted mode polishes clean, keeps its id", true, "gone-7", slack, "clean", "gone-7");
        row("Clean is not clean", true, "Clean", slack, "clean", "Clean");
        row("app-aware off, deleted mode", false, "gone-7", "", "clean", "gone-7");
    }
    void modeChoice() {
        QFETCH(bool, appAware);
        QFETCH(QString, active);
        QFETCH(QString, frontmost);
        QFETCH(QString, polishedWith);
        QFETCH(QString, stored);
        fake->modes.append({QStringLiteral("custom-1"), QStringLiteral("Mine"), QStringLiteral("*"),
                            QStringLiteral("Rewrite."), false});
        settings->setAppAwareContext(appAware);
        settings->setActivePolishMode(active);
        fake->frontmost = frontmost;
        dictate(QStringLiteral("some words"));
        QCOMPARE(fake->polishCalls.size(), 1);
        QCOMPARE(fake->polishCalls.first().mode.id, polishedWith);
        QCOMPARE(fake->history.first().mode, stored);
        const QStringList lines = logLines();
        QVERIFY(lines.contains(QStringLiteral("Polishing [") + stored + QStringLiteral("]...")));
        const bool chosenByApp = appAware && active == QLatin1String("clean") && polishedWith != active;
        const QString appAwareLine =
            QStringLiteral("App-aware: ") + frontmost + QString::fromUtf8(" \xE2\x86\x92 ") + polishedWith;
        QCOMPARE(lines.contains(appAwareLine), chosenByApp);
        QCOMPARE(lines.filter(QStringLiteral("App-aware")).size(), chosenByApp ? 1 : 0);
    }

    void appAwareTable_data() {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("mode");
        const char* rows[][2] = {
            {"com.tinyspeck.slackmacgap", "casual"},
            {"com.apple.MobileSMS", "casual"},
            {"ru.keepcoder.Telegram", "casual"},
            {"net.whatsapp.WhatsApp", "casual"},
            {"com.hnc.Discord", "casual"},
            {"com.facebook.archon.developerID", "casual"},
            {"com.apple.mail", "email"},
            {"com.google.Gmail", "email"},
            {"com.microsoft.Outlook", "email"},
            {"com.readdle.smartemail-macos", "email"},
            {"com.microsoft.VSCode", "coding"},
            {"com.apple.dt.Xcode", "coding"},
            {"com.jetbrains.intellij", "coding"},
            {"com.sublimetext.4", "coding"},
            {"dev.zed.Zed", "coding"},
            {"com.todesktop.230313mzl4w4u92", "coding"},
            {"com.apple.iWork.Pages", "professional"},
            {"com.apple.iWork.Keynote", "professional"},
            {"com.microsoft.Word", "professional"},
            {"com.microsoft.Powerpoint", "professional"},
            {"com.google.Chrome", "professional"},
            {"com.notion.id", "professional"},
            {"com.linear", "professional"},
        };
        for (const auto& r : rows)
            QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1]);
    }
    void appAwareTable() {
        QFETCH(QString, bundleId);
        QFETCH(QString, mode);
        QCOMPARE(AppState::appAwareTable().size(), 23);
        fake->frontmost = bundleId;
        dictate(QStringLiteral("text"));
        QCOMPARE(fake->polishCalls.first().mode.id, mode);
        QCOMPARE(fake->history.first().mode, mode);
    }

    void transcriptionError_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        const QString fifty = QStringLiteral("0123456789").repeated(5);
        QTest::newRow("API") << QStringLiteral("No Groq API key configured") << apiMessage;
        QTest::newRow("key") << QStringLiteral("Invalid key") << apiMessage;
        QTest::newRow("network") << QStringLiteral("The network is down") << internetMessage;
        QTest::newRow("connection") << QStringLiteral("Could not open a connection") << internetMessage;
        QTest::newRow("API before network") << QStringLiteral("API unreachable: network down") << apiMessage;
        QTest::newRow("47 characters whole")
            << QStringLiteral("Local mode not set up. Open Settings → General.")
            << QStringLiteral("Local mode not set up. Open Settings → General.");
        QTest::newRow("capitals are no keywords")
            << QStringLiteral("Network Connection failed, Api rejected the KEY you sent")
            << QStringLiteral("Network Connection failed, Api rejected the KEY yo");
        QTest::newRow("exactly 50") << fifty << fifty;
        QTest::newRow("51 cut") << fifty + QStringLiteral("X") << fifty;
        // A skin-toned thumb is one character of four UTF-16 units; the cut keeps it whole.
        const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
        QTest::newRow("whole characters") << QStringLiteral("a").repeated(49) + thumb + QStringLiteral("tail")
                                          << QStringLiteral("a").repeated(49) + thumb;
        QTest::newRow("combining mark stays")
            << QStringLiteral("b").repeated(49) + QString::fromUtf8("e\xCC\x81") + QStringLiteral("zz")
            << QStringLiteral("b").repeated(49) + QString::fromUtf8("e\xCC\x81");
    }
    void transcriptionError() {
        QFETCH(QString, description);
        QFETCH(QString, message);
        dictateFailing(description);
        QCOMPARE(statusTrail.mid(2),
                 (QStringList{QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F ") + message, readyText}));
        QCOMPARE(platform->sounds->played, (QStringList{"Tink", "Pop", "Basso"}));
        QVERIFY(fake->polishCalls.isEmpty());
        QVERIFY(fake->pasted.isEmpty());
        QVERIFY(fake->history.isEmpty());
        QCOMPARE(fake->events.filter(QStringLiteral("overlay hide")).size(), 1);
        QCOMPARE(logLines().last(), QStringLiteral("ERROR: ") + description);
    }

    void failedPolishPastesRawText() {
        fake->autoPolish = [](const QString&, const PolishMode&) -> QString {
            throw std::runtime_error("Claude: overloaded");
        };
        dictate(QStringLiteral("raw words here"));
        QCOMPARE(fake->pasted, QStringList{"raw words here"});
        QCOMPARE(fake->history.first().raw, QStringLiteral("raw words here"));
        QCOMPARE(fake->history.first().polished, QStringLiteral("raw words here"));
        QCOMPARE(platform->sounds->played, (QStringList{"Tink", "Pop", "Glass"}));
        QCOMPARE(statusTrail.at(3), QString::fromUtf8("\xE2\x9C\x85 3 words in 0.0s"));
        QVERIFY(!statusTrail.join(QLatin1Char('|')).contains(QString::fromUtf8("\xE2\x9A\xA0")));
        QVERIFY(logLines().contains(QStringLiteral("Polish failed: Claude: overloaded, using raw text")));
        QVERIFY(logLines().contains(QStringLiteral("POLISHED: raw words here...")));
    }

    void blankTranscript() {
        dictate(QStringLiteral(" \n\t \r\n "));
        QCOMPARE(statusTrail.mid(2),
                 (QStringList{QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F No speech detected"), readyText}));
        QCOMPARE(platform->sounds->played, (QStringList{"Tink", "Pop", "Basso"}));
        QVERIFY(fake->polishCalls.isEmpty());
        QVERIFY(fake->pasted.isEmpty());
        QVERIFY(fake->history.isEmpty());
        // Line breaks and other controls of the text are escaped: one message, one log line.
        QVERIFY(platform->readLog().contains(QStringLiteral("RAW:  \\n\\u0009 \\r\\n ...\n")));
    }

    void recordingWithoutSamplesIsNotSent_data() {
        QTest::addColumn<bool>("search");
        QTest::addColumn<int>("sampleBytes"); // after the 44-byte header; -1: not even a header
        QTest::addColumn<bool>("sent");
        QTest::newRow("dictation, header only") << false << 0 << false;
        QTest::newRow("dictation, no bytes at all") << false << -1 << false;
        QTest::newRow("dictation, part of one sample") << false << 3 << false;
        QTest::newRow("dictation, one sample") << false << 4 << true;
        QTest::newRow("search, header only") << true << 0 << false;
        QTest::newRow("search, one sample") << true << 4 << true;
    }
    void recordingWithoutSamplesIsNotSent() {
        QFETCH(bool, search);
        QFETCH(int, sampleBytes);
        QFETCH(bool, sent);
        fake->wav = sampleBytes < 0
                        ? QByteArray()
                        : QByteArray("RIFF") + QByteArray(40, '\0') + QByteArray(sampleBytes, '\x01');
        app->setStatus(Status::ready());
        statusTrail.clear();
        captureAndProcess(search);
        QCOMPARE(fake->transcribeCalls.size(), sent ? 1 : 0);
        QCOMPARE(logLines().contains(QStringLiteral("Recording has no samples: not sent")), !sent);
        if (sent) return;
        // As an empty transcript.
        const QString noSpeech = QStringLiteral("No speech detected");
        if (search) {
            QCOMPARE(fake->panelState, PanelState::error(noSpeech));
            QCOMPARE(statusTrail, (QStringList{"Recording...", "Transcribing...", readyText}));
            QCOMPARE(platform->sounds->played, (QStringList{"Tink", "Pop"}));
        } else {
            QCOMPARE(statusTrail,
                     (QStringList{"Recording...", "Transcribing...",
                                  QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F ") + noSpeech, readyText}));
            QCOMPARE(platform->sounds->played, (QStringList{"Tink", "Pop", "Basso"}));
            QCOMPARE(fake->overlayHides.size(), 1);
        }
        QVERIFY(fake->pasted.isEmpty());
        QVERIFY(fake->history.isEmpty());
    }

    void wordCount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::newRow("two spaces") << QStringLiteral("one  two") << 2;
        QTest::newRow("line break only") << QStringLiteral("one\ntwo") << 1;
        QTest::newRow("tab only") << QStringLiteral("one\ttwo") << 1;
        QTest::newRow("edges") << QStringLiteral(" one two three ") << 3;
        QTest::newRow("twelve") << QStringLiteral("a b c d e f g h i j k l") << 12;
    }
    void wordCount() {
        QFETCH(QString, text);
        QFETCH(int, words);
        recordAndStop();
        platform->clock->advance(3.44);
        fake->transcribeCalls.first().answer.resolve(text);
        settle();
        QCOMPARE(statusTrail.at(3), QString::fromUtf8("\xE2\x9C\x85 ") + QString::number(words) +
                                        QStringLiteral(" words in 3.4s"));
        QVERIFY(logLines().contains(QStringLiteral("Done: %1w in 3.4s").arg(words)));
    }

    void logCutsWholeCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        const QString a79 = QStringLiteral("a").repeated(79);
        const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString family =
            QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
        QTest::newRow("short") << QStringLiteral("hi") << QStringLiteral("hi...");
        QTest::newRow("80 kept") << QStringLiteral("x").repeated(80)
                                 << QStringLiteral("x").repeated(80) + "...";
        QTest::newRow("81 cut") << QStringLiteral("x").repeated(81)
                                << QStringLiteral("x").repeated(80) + "...";
        QTest::newRow("surrogate pair") << a79 + grin + "b" << a79 + grin + "...";
        QTest::newRow("combining") << a79 + QString::fromUtf8("o\xCC\x88") + "b"
                                   << a79 + QString::fromUtf8("o\xCC\x88") + "...";
        // Cut after the whole sequence; the log writes its invisible joiners escaped.
        QTest::newRow("joined emoji")
            << a79 + family + "b"
            << a79 + QString(family).replace(QChar(0x200D), QStringLiteral("\\u200d")) + "...";
        QTest::newRow("flag") << a79 + flag + flag << a79 + flag + "...";
    }
    void logCutsWholeCharacters() {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        dictate(text);
        QVERIFY(logLines().contains(QStringLiteral("RAW: ") + logged));
        QVERIFY(logLines().contains(QStringLiteral("POLISHED: ") + logged));
    }

    void cancelActsOnlyWhileRecording_data() {
        QTest::addColumn<Status>("status");
        QTest::newRow("loading") << Status::loading();
        QTest::newRow("ready") << Status::ready();
        QTest::newRow("transcribing") << Status::transcribing();
        QTest::newRow("polishing") << Status::polishing();
        QTest::newRow("done") << Status::done(3, 1.0);
        QTest::newRow("error") << Status::error(QStringLiteral("x"));
    }
    void cancelActsOnlyWhileRecording() {
        QFETCH(Status, status);
        fake->recording = true; // even a running recorder is left alone
        app->setStatus(status);
        app->cancelRecording();
        QCOMPARE(app->status(), status);
        QVERIFY(fake->events.isEmpty());
        QVERIFY(logLines().isEmpty());
    }

    void cancelWhileRecording() {
        app->startRecording();
        app->cancelRecording();
        settle();
        QCOMPARE(app->status(), Status::ready());
        QVERIFY(!fake->recording);
        QCOMPARE(fake->events, (QStringList{"dim", "recorder start", "overlay show", "recorder stop",
                                            "restore", "overlay hide"}));
        QCOMPARE(platform->sounds->played, QStringList{"Tink"});
        QVERIFY(fake->transcribeCalls.isEmpty());
        QCOMPARE(logLines(), (QStringList{"startRecording", "cancelRecording (short tap)"}));
    }

    void hideAndResetTiming_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("done") << false;
        QTest::newRow("error") << true;
    }
    void hideAndResetTiming() {
        QFETCH(bool, fails);
        recordAndStop();
        const double resultAt = now();
        if (fails)
            fake->transcribeCalls.first().answer.fail(std::runtime_error("boom"));
        else
            fake->transcribeCalls.first().answer.resolve(QStringLiteral("text"));
        QCOMPARE(statusTimes.last(), resultAt);
        QCOMPARE(fake->overlayHides.size(), 0);
        settle();
        QCOMPARE(platform->clock->sleeps, (QList<double>{2.0, 4.0}));
        QCOMPARE(fake->overlayHides, QList<double>{resultAt + 2.0});
        QCOMPARE(statusTrail.last(), readyText);
        QCOMPARE(statusTimes.last(), resultAt + 6.0);
    }

    // A quit within the six seconds of a result, or the controller's end, ends
    // the result display where it waits: no task is left suspended (the
    // sanitizer reports one as a leak) and none acts late.
    void quitEndsTheResultDisplay_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("quit") << true;
        QTest::newRow("controller gone") << false;
    }
    void quitEndsTheResultDisplay() {
        QFETCH(bool, quit);
        platform->clock->manual = true;
        dictate(QStringLiteral("text"));
        QCOMPARE(platform->clock->sleepingWithin, 1);
        if (quit) {
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
            QCOMPARE(QCoreApplication::exec(), 0);
        } else {
            app.reset();
        }
        QCOMPARE(platform->clock->sleepingWithin, 0);
        platform->clock->advance(10.0);
        settle();
        QVERIFY(fake->overlayHides.isEmpty());
        QCOMPARE(platform->clock->sleeps, QList<double>{2.0});
    }

    // A quit ends the requests under way (the network ends them after the
    // controller has heard aboutToQuit): the failure they end with pastes
    // nothing, not even the raw text, and plays, stores and shows nothing.
    void requestEndedByTheQuit_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("transcription") << QStringLiteral("transcribe");
        QTest::newRow("polish") << QStringLiteral("polish");
        QTest::newRow("voice search") << QStringLiteral("search");
    }
    void requestEndedByTheQuit() {
        QFETCH(QString, step);
        const bool search = step == QLatin1String("search");
        fake->autoPolish = nullptr;
        captureAndProcess(search);
        QCOMPARE(fake->transcribeCalls.size(), 1);
        if (step != QLatin1String("transcribe")) {
            fake->transcribeCalls.first().answer.resolve(QStringLiteral("some words"));
            settle();
        }
        const auto endHeld = [this] {
            const NetworkError ended(NetworkError::Kind::Quit,
                                     QStringLiteral("The network request was ended: the app is quitting"));
            for (auto& c : fake->transcribeCalls)
                if (!c.answer.answered()) c.answer.fail(ended);
            for (auto& c : fake->polishCalls)
                if (!c.answer.answered()) c.answer.fail(ended);
            for (auto& c : fake->searchCalls)
                if (!c.answer.answered()) c.answer.fail(ended);
        };
        QCOMPARE(fake->polishCalls.size() + fake->searchCalls.size(),
                 step == QLatin1String("transcribe") ? 0 : 1);
        const QStringList sounds = platform->sounds->played;
        const QStringList events = fake->events;
        const QStringList statuses = statusTrail;
        QObject context;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &context, endHeld);
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCOMPARE(QCoreApplication::exec(), 0);
        settle();
        QVERIFY(fake->pasted.isEmpty());
        QVERIFY(fake->history.isEmpty());
        QCOMPARE(platform->sounds->played, sounds);
        QCOMPARE(fake->events, events);
        QCOMPARE(statusTrail, statuses);
        QVERIFY(!logLines().join(QLatin1Char('\n')).contains(QStringLiteral("the app is quitting")));
    }

    void microphonePermission_data() {
        QTest::addColumn<int>("mic");
        QTest::addColumn<int>("answer"); // -1: answered at once by the status; 0/1: the user's later answer
        QTest::addColumn<bool>("refused");
        QTest::newRow("denied") << int(Permissions::MicStatus::Denied) << -1 << true;
        QTest::newRow("later refusal") << int(Permissions::MicStatus::NotDetermined) << 0 << true;
        QTest::newRow("later consent") << int(Permissions::MicStatus::NotDetermined) << 1 << false;
    }
    void microphonePermission() {
        QFETCH(int, mic);
        QFETCH(int, answer);
        QFETCH(bool, refused);
        platform->permissions->mic = static_cast<Permissions::MicStatus>(mic);
        app->setStatus(Status::ready());
        app->startRecording();
        if (answer >= 0) {
            QCOMPARE(platform->permissions->pendingAnswers.size(), 1);
            platform->permissions->pendingAnswers.first()(answer == 1);
        }
        settle();
        // Nothing is recorded: a consent after the key-up would start a recording no key-up ends.
        QVERIFY(fake->events.isEmpty());
        QVERIFY(platform->sounds->played.isEmpty());
        QVERIFY(platform->clock->sleeps.isEmpty());
        if (refused) {
            QCOMPARE(app->statusText(),
                     QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F Microphone access denied"));
            QCOMPARE(platform->workspace->panes,
                     QList<Workspace::SettingsPane>{Workspace::SettingsPane::Microphone});
        } else {
            QCOMPARE(app->status(), Status::ready());
            QVERIFY(platform->workspace->panes.isEmpty());
        }
    }

    void microphoneGrantedAtOnceRecords() {
        // The system had the answer already although the status read otherwise.
        platform->permissions->mic = Permissions::MicStatus::Restricted;
        app->startRecording();
        QVERIFY(platform->workspace->panes.size() == 1); // Restricted is a refusal
        platform->permissions->mic = Permissions::MicStatus::Authorized;
        app->startRecording();
        QCOMPARE(app->status(), Status::recording());
    }

    void recorderThatDoesNotStart() {
        fake->recorderStarts = false;
        const double at = now();
        app->startRecording();
        // The user holding the key sees the overlay with the error, for as long as a result.
        QCOMPARE(fake->events, (QStringList{"dim", "recorder start", "restore", "overlay show"}));
        QCOMPARE(fake->connectionsPrepared, 0);
        QCOMPARE(platform->sounds->played, (QStringList{"Tink", "Basso"}));
        QCOMPARE(app->status(), Status::error(QStringLiteral("Could not start the microphone")));
        settle();
        QCOMPARE(fake->overlayHides, QList<double>{at + 2.0});
        QCOMPARE(app->status(), Status::ready());
        QCOMPARE(statusTimes.last(), at + 6.0);
    }

    void startWhileRecordingIsIgnored() {
        app->startRecording();
        app->startRecording();
        app->startSearchRecording();
        QCOMPARE(fake->events, (QStringList{"dim", "recorder start", "overlay show"}));
        QCOMPARE(fake->connectionsPrepared, 1); // once the recording runs, not for the ignored starts
        QCOMPARE(platform->sounds->played, QStringList{"Tink"});
        QCOMPARE(logLines(), (QStringList{"startRecording", "startRecording ignored: already recording",
                                          "startSearchRecording ignored: already recording"}));
    }

    void overlappingDictations_data() {
        QTest::addColumn<bool>("duringResult");
        QTest::newRow("second starts while the first is transcribed") << false;
        QTest::newRow("second starts while the first result shows") << true;
    }
    void overlappingDictations() {
        QFETCH(bool, duringResult);
        fake->autoPolish = [](const QString& t, const PolishMode&) { return t.toUpper(); };
        recordAndStop();
        if (duringResult) fake->transcribeCalls.first().answer.resolve(QStringLiteral("first"));
        app->startRecording();
        QCOMPARE(app->status(), Status::recording());
        if (!duringResult) {
            app->stopAndProcess();
            settle();
            fake->transcribeCalls.first().answer.resolve(QStringLiteral("first"));
            // The older text is still pasted and stored, the newer status kept.
            QCOMPARE(app->status(), Status::transcribing());
            app->startRecording();
        }
        settle();
        QCOMPARE(fake->pasted, QStringList{"FIRST"});
        QCOMPARE(fake->history.size(), 1);
        QCOMPARE(app->status(), Status::recording());
        const int hidesSoFar = fake->events.filter(QStringLiteral("overlay hide")).size();
        QCOMPARE(hidesSoFar, 0); // the overlay stays for the running recording
        app->stopAndProcess();
        settle();
        fake->transcribeCalls.last().answer.resolve(QStringLiteral("second one"));
        QCOMPARE(app->status(), Status::done(2, app->status().duration));
        settle();
        QCOMPARE(fake->pasted, (QStringList{"FIRST", "SECOND ONE"}));
        QCOMPARE(fake->events.filter(QStringLiteral("overlay hide")).size(), 1);
        QCOMPARE(app->status(), Status::ready());
    }

    void overlappingWhileAnOlderOneFails() {
        recordAndStop();
        app->startRecording();
        fake->transcribeCalls.first().answer.fail(std::runtime_error("Groq API error"));
        settle();
        QCOMPARE(app->status(), Status::recording());
        QCOMPARE(fake->events.filter(QStringLiteral("overlay hide")).size(), 0);
        QCOMPARE(platform->sounds->played.last(), QStringLiteral("Basso"));
    }

    void olderResultHidesWhenTheNewerStartShowsNoOverlay_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("microphone refused") << true;
        QTest::newRow("recorder failed") << false;
    }
    void olderResultHidesWhenTheNewerStartShowsNoOverlay() {
        QFETCH(bool, refused);
        recordAndStop();
        fake->transcribeCalls.first().answer.resolve(QStringLiteral("first"));
        if (refused)
            platform->permissions->mic = Permissions::MicStatus::Denied;
        else
            fake->recorderStarts = false;
        app->startRecording();
        settle();
        QCOMPARE(fake->events.last(), QStringLiteral("overlay hide"));
        // The newer status stays: a refusal until the next start, a failure until its own reset.
        if (refused)
            QCOMPARE(app->status(), Status::error(QStringLiteral("Microphone access denied")));
        else
            QCOMPARE(app->status(), Status::ready());
    }

    // Voice search

    void searchStateTable_data() {
        QTest::addColumn<QString>("transcribeError");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("searchError");
        QTest::addColumn<QString>("panelError"); // empty: a result
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<QString>("lastLog");
        const QString brave = QString::fromUtf8("Set Brave Search API key in Settings \xE2\x86\x92 API Keys");
        QTest::newRow("answer") << QString() << QStringLiteral("what is qt") << QString() << QString()
                                << QStringList{"Tink", "Pop", "Glass"}
                                << QStringLiteral("Search query: what is qt");
        QTest::newRow("empty query") << QString() << QStringLiteral("  \n") << QString()
                                     << QStringLiteral("No speech detected") << QStringList{"Tink", "Pop"}
                                     << QStringLiteral("Search query:   \\n"); // the line break escaped
        QTest::newRow("transcription failed, shown word for word")
            << QStringLiteral("No Groq API key configured") << QString() << QString()
            << QStringLiteral("No Groq API key configured") << QStringList{"Tink", "Pop", "Basso"}
            << QStringLiteral("Search error: No Groq API key configured");
        QTest::newRow("search failed, not cut")
            << QString() << QStringLiteral("q") << brave + QStringLiteral(" and a long tail beyond fifty")
            << brave + QStringLiteral(" and a long tail beyond fifty") << QStringList{"Tink", "Pop", "Basso"}
            << QStringLiteral("Search error: ") + brave + QStringLiteral(" and a long tail beyond fifty");
    }
    void searchStateTable() {
        QFETCH(QString, transcribeError);
        QFETCH(QString, query);
        QFETCH(QString, searchError);
        QFETCH(QString, panelError);
        QFETCH(QStringList, sounds);
        QFETCH(QString, lastLog);
        settings->setLanguage(QStringLiteral("auto"));
        app->setStatus(Status::ready());
        statusTrail.clear();

        app->startSearchRecording();
        QCOMPARE(app->status(), Status::recording());
        QCOMPARE(fake->panelState, PanelState::listening());
        QCOMPARE(fake->events,
                 (QStringList{"dim", "recorder start", "overlay show", "panel state", "panel show"}));

        app->stopSearchAndProcess();
        QCOMPARE(app->status(), Status::transcribing());
        QCOMPARE(fake->panelState, PanelState::searching(QStringLiteral("Processing...")));
        QCOMPARE(fake->events.mid(5),
                 (QStringList{"restore", "recorder stop", "overlay hide", "panel state"}));
        settle();
        QCOMPARE(fake->transcribeCalls.size(), 1);
        QCOMPARE(fake->transcribeCalls.first().language, std::nullopt);

        if (!transcribeError.isEmpty()) {
            fake->transcribeCalls.first().answer.fail(std::runtime_error(transcribeError.toStdString()));
        } else {
            fake->transcribeCalls.first().answer.resolve(query);
            if (panelError != QLatin1String("No speech detected")) {
                QCOMPARE(app->status(), Status::transcribing());
                QCOMPARE(fake->panelState, PanelState::searching(query));
                QCOMPARE(fake->searchCalls.size(), 1);
                QCOMPARE(fake->searchCalls.first().query, query);
                if (searchError.isEmpty())
                    fake->searchCalls.first().answer.resolve(
                        {query,
                         QStringLiteral("Qt is a toolkit [1]."),
                         {{QStringLiteral("Qt"), QStringLiteral("https://qt.io"), std::nullopt}},
                         {}});
                else
                    fake->searchCalls.first().answer.fail(SearchError::noApiKey(searchError));
            }
        }
        settle();
        QCOMPARE(app->status(), Status::ready());
        QCOMPARE(statusTrail, (QStringList{"Recording...", "Transcribing...", readyText}));
        QCOMPARE(platform->sounds->played, sounds);
        if (panelError.isEmpty()) {
            QCOMPARE(fake->panelState.kind, PanelState::Kind::Result);
            QCOMPARE(fake->panelState.result.answer, QStringLiteral("Qt is a toolkit [1]."));
            QCOMPARE(fake->events.last(), QStringLiteral("panel show"));
        } else {
            QCOMPARE(fake->panelState, PanelState::error(panelError));
            QCOMPARE(fake->events.last(), QStringLiteral("panel error ") + panelError); // not brought back
        }
        QVERIFY(fake->pasted.isEmpty());
        QVERIFY(fake->history.isEmpty());
        QVERIFY(fake->polishCalls.isEmpty());
        QVERIFY(platform->clock->sleeps.isEmpty());
        QCOMPARE(logLines().last(), lastLog);
        QCOMPARE(logLines().first(), QStringLiteral("startSearchRecording"));
    }

    void olderSearchLeavesTheNewerAlone() {
        app->startSearchRecording();
        app->stopSearchAndProcess();
        settle();
        fake->transcribeCalls.first().answer.resolve(QStringLiteral("first question"));
        app->startSearchRecording();
        fake->searchCalls.first().answer.fail(SearchError::noApiKey(QStringLiteral("late failure")));
        settle();
        QCOMPARE(fake->panelState, PanelState::listening());
        QCOMPARE(app->status(), Status::recording());
    }

    void searchRecorderThatDoesNotStart() {
        fake->recorderStarts = false;
        app->startSearchRecording();
        QCOMPARE(fake->panelState, PanelState::error(QStringLiteral("Could not start the microphone")));
        QCOMPARE(fake->events,
                 (QStringList{"dim", "recorder start", "restore", "panel state", "panel show"}));
        QCOMPARE(app->status(), Status::ready());
    }

    void dictationAfterSearchKeepsItsOwnTiming() {
        // A search's late answer does not disturb a dictation recorded meanwhile.
        app->startSearchRecording();
        app->stopSearchAndProcess();
        settle();
        app->startRecording();
        fake->transcribeCalls.first().answer.resolve(QStringLiteral("q"));
        fake->searchCalls.first().answer.resolve({});
        settle();
        QCOMPARE(app->status(), Status::recording());
        QCOMPARE(fake->panelState.kind, PanelState::Kind::Result);
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
