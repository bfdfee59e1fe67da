/*
 * Drives FileTranscriptionManager end to end under Qt Test, with a FakePlatform, fake ffmpeg and
 * python3 programs, and two LocalHttpServers that Endpoints points to for the speech-to-text and
 * language-model requests. Before every test, init builds fresh servers, programs, settings and a
 * manager, and records each stateChanged into states. Tests queue replies or set handlers, hand
 * files to processFile and wait for Ready. They then check the whole state sequence, the
 * transcript saved beside the source, the sound played, the log, and the panel's widgets found by
 * object name. cleanup destroys the manager and puts back the shared service's time limits that
 * some tests shorten, and main gives the offscreen platform two screens before QApplication
 * exists.
 */
#include "FakePlatform.h"
#include "FakeProgram.h"
#include "LocalHttpServer.h"
#include "UnwritableFolder.h"
#include "WidgetGrabs.h"
#include "core/AppSettings.h"
#include "filetranscription/FileTranscriptionManager.h"
#include "filetranscription/FileTranscriptionService.h"
#include "filetranscription/FileTranscriptionView.h"
#include "platform/Endpoints.h"
#include "ui/CassetteView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QtMath>

#include <algorithm>

using namespace std::chrono_literals;

using State = FileTranscriptionManager::State;
using Chat = QList<FileTranscriptionManager::ChatMessage>;

// The file job controller and its panel, with a fake ffmpeg and a local server
// for both the speech-to-text and the language-model service.
class TestFileTranscriptionManager : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Rebuilt in init for every test, so queued replies, handlers, request lists and connection
    // counts never carry from one test to the next; groq answers the upload and claude the summary
    // and questions (and, in some rows, the local-model requests too).
    std::unique_ptr<LocalHttpServer> groq, claude;
    // Fake programs that Endpoints names as ffmpeg and as the only python candidate; python always
    // exits 2, so every local-provider run fails the same way.
    std::unique_ptr<FakeProgram> ffmpeg, python;
    // A new temporary folder per test holding the sources and the .txt transcripts written beside
    // them.
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<FileTranscriptionManager> manager;
    // Every state the manager announced, in order; tests compare whole sequences, so an extra or
    // missing step fails them.
    QList<State> states;
    // The top-level file names of the temporary folder at the moment the state turned Summarizing,
    // which shows whether the transcript was already on disk before the summary request.
    QStringList filesAtSummarizing;
    // Read once when the test object is built, before any test changes them; the shared service
    // outlives each manager, so cleanup writes these four back after tests shorten a limit or
    // timeout.
    const std::chrono::milliseconds shippedUploadLimit = FileTranscriptionService::shared().groqTimeLimit;
    const std::chrono::milliseconds shippedSummaryLimit =
        FileTranscriptionService::shared().anthropicTimeLimit;
    const std::chrono::milliseconds shippedSummaryTimeout =
        FileTranscriptionService::shared().anthropicTimeout;
    const std::chrono::milliseconds shippedOllamaTimeout = FileTranscriptionService::shared().ollamaTimeout;

    // One settings object for the whole run; init sets every provider and key the tests rely on
    // before each test, so a test that clears a key or switches provider affects only itself.
    AppSettings& settings() { return AppSettings::shared(); }
    // Creates any missing parent folders, then writes a five-byte body so the source exists; the
    // bytes are never read by the fake ffmpeg. Returns the absolute path. Tests with a sealed
    // folder call this before sealing it, since the write needs the folder still writable.
    QString source(const QString& name) {
        QDir().mkpath(QFileInfo(files->filePath(name)).path());
        QFile f(files->filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("media");
        return f.fileName();
    }
    // Wraps text in the reply shape the manager parses for both summaries and chat answers: an
    // object whose content array holds one text part.
    static QByteArray claudeAnswer(const QString& text) {
        return QJsonDocument(
                   QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}})
            .toJson();
    }
    // Gives "<missing>" for a file that cannot be opened, so a failed comparison shows that word
    // instead of an empty string that could pass as an empty transcript.
    static QString readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    // Polls the event loop for up to 20 s; returns false on timeout so callers can wrap it in
    // QVERIFY.
    bool waitForReady() {
        return QTest::qWaitFor([&] { return manager->state().kind == State::Kind::Ready; }, 20000);
    }
    // Both helpers search only under the panel; child<T> matches by object name and returns null
    // when no such widget exists yet.
    FileTranscriptionView* view() const { return manager->panel()->findChild<FileTranscriptionView*>(); }
    template <class T> T* child(const char* name) const { return manager->panel()->findChild<T*>(name); }
    // Runs one complete job on talk.m4a in the writable top-level folder with a 200 transcript and
    // a 200 summary. A QVERIFY failing here marks the test failed but returns only from this
    // helper.
    void runJob(const QByteArray& transcript, const QByteArray& summary) {
        groq->enqueue({200, transcript});
        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QString::fromUtf8(summary))));
        manager->processFile(source(QStringLiteral("talk.m4a")));
        QVERIFY(waitForReady());
    }

  private slots:
    // One FakePlatform for the whole run; its sound list is cleared in init rather than the
    // platform being rebuilt.
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        // The folder comes first because source() and the state snapshot both read it.
        files = std::make_unique<QTemporaryDir>();
        groq = std::make_unique<LocalHttpServer>();
        claude = std::make_unique<LocalHttpServer>();
        // Points both services at this test's servers; tests that need another peer overwrite
        // these afterwards.
        Endpoints::get().groq = groq->url();
        Endpoints::get().anthropic = claude->url();
        // A source whose name holds "slow" waits for $FAKE_DIR/go before it ends.
        ffmpeg = std::make_unique<FakeProgram>(
            QStringLiteral("ffmpeg"),
            QStringLiteral(
                "if [[ \"$2\" == *slow* ]]; then while [ ! -e \"$FAKE_DIR/go\" ]; do sleep 0.02; done; fi\n"
                "echo mp3 > \"${@: -1}\""));
        // Every run exits with status 2, the code the local-transcription error message later
        // reports.
        python = std::make_unique<FakeProgram>(QStringLiteral("python3"), QStringLiteral("exit 2"));
        Endpoints::get().ffmpeg = ffmpeg->path();
        Endpoints::get().pythonCandidates = {python->path()};
        // The default path for every test: groq transcription and anthropic summaries, both with a
        // non-empty key.
        settings().setSttProvider(QStringLiteral("groq"));
        settings().setGroqApiKey(QStringLiteral("gsk"));
        settings().setPolishProvider(QStringLiteral("anthropic"));
        settings().setAnthropicApiKey(QStringLiteral("sk-ant"));
        fake->sounds->played.clear();
        // Created only after endpoints and settings are in place, so the manager sees this test's
        // values.
        manager = std::make_unique<FileTranscriptionManager>();
        states.clear();
        filesAtSummarizing.clear();
        // Records each announced state; the folder snapshot is taken inside the signal, while the
        // job is still in Summarizing, not later.
        connect(manager.get(), &FileTranscriptionManager::stateChanged, this, [this] {
            states << manager->state();
            if (manager->state().kind == State::Kind::Summarizing)
                filesAtSummarizing = QDir(files->path()).entryList(QDir::Files);
        });
    }
    // The manager goes first so its panel and job are gone before the limits it may be using are
    // written back; then the debug.log in the fake app-support folder is removed between tests.
    void cleanup() {
        manager.reset();
        FileTranscriptionService& service = FileTranscriptionService::shared();
        service.groqTimeLimit = shippedUploadLimit;
        service.anthropicTimeLimit = shippedSummaryLimit;
        service.anthropicTimeout = shippedSummaryTimeout;
        service.ollamaTimeout = shippedOllamaTimeout;
        QFile::remove(fake->locations->appSupportDir() + QStringLiteral("/debug.log"));
    }

    // The path has a folder with a space and an upper-case extension: the state and subtitle carry
    // only the file name, and the panel is visible before ffmpeg has run at all, so conversion
    // starts later than processFile returns.
    void panelShowsAtOnceBeforeAnyConversion() {
        const QString path = source(QStringLiteral("a b/Interview.MP4"));
        groq->enqueue({200, "t"});
        manager->processFile(path);
        QCOMPARE(manager->state(), State::transcribing(QStringLiteral("Interview.MP4")));
        QVERIFY(manager->chatMessages().isEmpty());
        QVERIFY(manager->panel() && manager->panel()->isVisible());
        QCOMPARE(manager->panel()->windowTitle(), QStringLiteral("Brindlewave — File Transcription"));
        QVERIFY(ffmpeg->calls().isEmpty());
        QCOMPARE(child<QLabel>("loadingTitle")->text(), QStringLiteral("Transcribing..."));
        QCOMPARE(child<QLabel>("loadingSubtitle")->text(), QStringLiteral("Interview.MP4"));
        auto* cassette = child<CassetteView>("cassette");
        QVERIFY(cassette->isActive());
        // The cassette is active and drawn at 2.5 times its size while the job runs, and stops
        // animating once the job is ready.
        QCOMPARE(cassette->scale(), 2.5);
        QVERIFY(cassette->isAnimating());
        QVERIFY(waitForReady());
        QVERIFY(!cassette->isAnimating()); // off screen, it costs nothing
    }

    // The groq reply ends in a newline, and both the Ready state and the saved talk.txt hold it
    // trimmed; the transcript file takes the source's name with .txt in place of .m4a.
    void successfulJob() {
        const QString path = source(QStringLiteral("talk.m4a"));
        groq->enqueue({200, "the transcript\n"});
        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("the summary"))));
        manager->processFile(path);
        QVERIFY(waitForReady());
        QCOMPARE(states, (QList<State>{State::transcribing(QStringLiteral("talk.m4a")), State::summarizing(),
                                       State::ready(QStringLiteral("the transcript"),
                                                    QStringLiteral("the summary"), path)}));
        // The transcript file already existed when Summarizing began, so it is written before the
        // summary request.
        QVERIFY(filesAtSummarizing.contains(QStringLiteral("talk.txt")));
        QCOMPARE(readFile(files->filePath(QStringLiteral("talk.txt"))), QStringLiteral("the transcript"));
        QCOMPARE(fake->sounds->played, QStringList{QStringLiteral("Glass")});
        // The summary request sends the transcript, trimmed, as the content of its first message.
        QCOMPARE(QJsonDocument::fromJson(claude->requests().first().body)
                     .object()
                     .value("messages")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("content")
                     .toString(),
                 QStringLiteral("the transcript"));
    }

    // With no groq key the job still ends in Ready, carrying "Error: " plus the message as its
    // transcript and an empty summary; the failure plays Basso, logs once, writes no file and
    // never contacts the claude server.
    void failedTranscription() {
        settings().setGroqApiKey(QString());
        const QString path = source(QStringLiteral("talk.m4a"));
        manager->processFile(path);
        QVERIFY(waitForReady());
        QCOMPARE(manager->state(),
                 State::ready(QStringLiteral("Error: Set Groq API key in Settings"), QString(), path));
        QCOMPARE(fake->sounds->played, QStringList{QStringLiteral("Basso")});
        QCOMPARE(fake->readLog().count(QStringLiteral("File transcription error: ")), 1);
        QVERIFY(fake->readLog().contains(
            QStringLiteral("File transcription error: noApiKey(\"Set Groq API key in Settings\")")));
        QVERIFY(!QFile::exists(files->filePath(QStringLiteral("talk.txt"))));
        QCOMPARE(claude->connectionCount(), 0);
        // The transcript tab shows the error, counts it and copies it; the summary is empty.
        QCOMPARE(child<QTextBrowser>("transcriptText")->toPlainText(),
                 QStringLiteral("Error: Set Groq API key in Settings"));
        // The error text is counted like any transcript: "Error: Set Groq API key in Settings"
        // splits on spaces into seven words.
        QCOMPARE(child<QLabel>("wordCount")->text(), QStringLiteral("7 words"));
        QCOMPARE(child<QTextBrowser>("summaryText")->toPlainText(), QString());
        child<QToolButton>("copyTranscript")->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Error: Set Groq API key in Settings"));
    }

    // A local run fails because python exits 2; an older talk.txt written by the test beforehand
    // must survive unchanged, so a failed run writes nothing over a saved transcript.
    void failedLocalRunKeepsTheSavedTranscript() {
        settings().setSttProvider(QStringLiteral("local"));
        const QString path = source(QStringLiteral("talk.m4a"));
        QFile saved(files->filePath(QStringLiteral("talk.txt")));
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write("an earlier good transcript");
        saved.close();
        manager->processFile(path);
        QVERIFY(waitForReady());
        QCOMPARE(manager->state().transcript,
                 QStringLiteral("Error: Local transcription error: faster-whisper failed (exit 2)"));
        QCOMPARE(readFile(saved.fileName()), QStringLiteral("an earlier good transcript"));
    }

    // A transcript too long for the panel that could not be saved: the line
    // after the cut names no file (none was written) but what Copy copies.
    void longUnsavedTranscriptNamesNoFile() {
        // A non-empty skipReason means this machine cannot make such a folder, and the test is
        // skipped rather than failed; the source is written before seal() makes the folder
        // read-only.
        UnwritableFolder folder(UnwritableFolder::Kind::ReadOnly, files->filePath(QStringLiteral("out")));
        if (!folder.skipReason().isEmpty()) QSKIP(qPrintable(folder.skipReason()));
        const QString path = source(QStringLiteral("out/talk.m4a"));
        if (!folder.seal()) QSKIP(qPrintable(folder.skipReason()));
        // Five characters per repetition times a quarter of the limit gives a transcript of five
        // quarters of maxShownCharacters; with a limit of 400 that is 100 repetitions and 500
        // characters, more than the panel shows.
        groq->enqueue({200, QByteArray("word ").repeated(FileTranscriptionView::maxShownCharacters / 4)});
        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("the summary"))));
        manager->processFile(path);
        QVERIFY(waitForReady());
        // The state carries the folder's own reason for the failed save.
        QCOMPARE(manager->state().notSaved, folder.reason());
        view()->setSelectedTab(QStringLiteral("transcript"));
        const QString shown = child<QTextBrowser>("transcriptText")->toPlainText();
        // The shown text is cut and ends with a note that Copy takes everything; the assertion
        // prints the last 120 characters when it fails.
        QVERIFY2(shown.endsWith(QStringLiteral("; Copy copies the whole transcript]")),
                 qPrintable(shown.right(120)));
        child<QToolButton>("copyTranscript")->click();
        // Copy puts the whole transcript, longer than the limit, on the clipboard, not the
        // shortened shown text.
        QCOMPARE(QApplication::clipboard()->text(), manager->state().transcript);
        QVERIFY(manager->state().transcript.size() > FileTranscriptionView::maxShownCharacters);
    }

    // A transcript that could not be written stays in the panel to copy, the
    // panel says why above whichever tab is open, and the job goes on to its
    // summary as any other.
    void unsavedTranscriptStaysInThePanel_data() {
        // Two rows make the folder unwritable, one read-only and one full; the third writes
        // normally but names its source notes.txt, whose transcript path would be the source
        // itself, so the save is refused with its own reason.
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<UnwritableFolder::Kind>>("kind");
        QTest::newRow("read-only folder")
            << QStringLiteral("talk.m4a") << std::optional(UnwritableFolder::Kind::ReadOnly);
        QTest::newRow("full file system")
            << QStringLiteral("talk.m4a") << std::optional(UnwritableFolder::Kind::Full);
        QTest::newRow("a source of the transcript's name")
            << QStringLiteral("notes.txt") << std::optional<UnwritableFolder::Kind>();
    }
    void unsavedTranscriptStaysInThePanel() {
        QFETCH(QString, name);
        QFETCH(std::optional<UnwritableFolder::Kind>, kind);
        // Only rows with a kind build a folder, and only those move the source into out/.
        std::optional<UnwritableFolder> folder;
        if (kind) {
            folder.emplace(*kind, files->filePath(QStringLiteral("out")));
            if (!folder->skipReason().isEmpty()) QSKIP(qPrintable(folder->skipReason()));
            name.prepend(QStringLiteral("out/"));
        }
        const QString path = source(name);
        if (folder && !folder->seal()) QSKIP(qPrintable(folder->skipReason()));
        // Without a folder the reason is the fixed text for a transcript that would replace its
        // source.
        const QString reason = folder ? folder->reason() : QStringLiteral("it would replace its source");
        groq->enqueue({200, "the words to keep"});
        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("the summary"))));
        manager->processFile(path);
        QVERIFY(waitForReady());
        // The fourth value of the ready state is the not-saved reason; transcript and summary are
        // as in any good job.
        QCOMPARE(manager->state(), State::ready(QStringLiteral("the words to keep"),
                                                QStringLiteral("the summary"), path, reason));
        // A transcript that could not be saved still counts as success when the summary arrives:
        // Glass, not Basso.
        QCOMPARE(fake->sounds->played, QStringList{QStringLiteral("Glass")});
        // The summary tab is chosen on purpose, so the note must show above whichever tab is open.
        view()->setSelectedTab(QStringLiteral("summary"));
        auto* note = child<QLabel>("notSaved");
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Transcript not saved: ") + reason);
        QCOMPARE(child<QTextBrowser>("transcriptText")->toPlainText(), QStringLiteral("the words to keep"));
        child<QToolButton>("copyTranscript")->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the words to keep"));
        // For talk.txt nothing matching .talk.txt* may remain, hidden or not, in the target's
        // folder, so a refused save leaves no partial file there.
        const QFileInfo target(FileTranscriptionService::transcriptPath(path));
        QCOMPARE(target.dir().entryList({QStringLiteral(".") + target.fileName() + QStringLiteral("*")},
                                        QDir::Files | QDir::Hidden),
                 QStringList());

        // The next job's transcript is saved: the note goes.
        runJob("saved words", "sum");
        QCOMPARE(manager->state().notSaved, QString());
        QVERIFY(note->isHidden());
    }

    // The summary of a transcript that could not be written fails: the
    // transcript, which is nowhere else, stays in the transcript tab to read
    // and copy, and the summary's failure is told under the red note.
    void unsavedTranscriptOutlivesAFailedSummary_data() {
        // Each row picks the summary provider, how the peer behaves, and the text the failure line
        // under the note must begin with.
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("failure"); // how the line under the note begins
        const QString refused =
            QStringLiteral("Error: Could not connect to the server: the connection was refused");
        QTest::newRow("no network for Anthropic") << "anthropic"
                                                  << "refuses" << refused;
        QTest::newRow("no Ollama running") << "ollama"
                                           << "refuses" << refused;
        QTest::newRow("an error page") << "anthropic"
                                       << "error page"
                                       << "Error: The reply could not be read as JSON";
        QTest::newRow("Anthropic times out") << "anthropic"
                                             << "silent"
                                             << "Error: The request timed out";
        QTest::newRow("Ollama times out") << "ollama"
                                          << "silent"
                                          << "Error: The request timed out";
        // The endless reply runs to 9 << 20 bytes, 9 × 1,048,576 = 9,437,184, past the 8 MB the
        // error message names.
        QTest::newRow("a reply over 8 MB") << "anthropic"
                                           << "too large"
                                           << "Error: The server's reply was too large (over 8 MB)";
    }
    void unsavedTranscriptOutlivesAFailedSummary() {
        QFETCH(QString, provider);
        QFETCH(QString, peer);
        QFETCH(QString, failure);
        UnwritableFolder folder(UnwritableFolder::Kind::ReadOnly, files->filePath(QStringLiteral("out")));
        if (!folder.skipReason().isEmpty()) QSKIP(qPrintable(folder.skipReason()));
        const QString path = source(QStringLiteral("out/talk.m4a"));
        if (!folder.seal()) QSKIP(qPrintable(folder.skipReason()));
        settings().setPolishProvider(provider);
        FileTranscriptionService& service = FileTranscriptionService::shared();
        // The claude server is the peer unless the refusing row replaces it with a closed port.
        QString model = claude->url();
        if (peer == "refuses") {
            // The listener lives only inside this block: it finds a free local port, and once the
            // block ends the server is destroyed, so connections to that port are refused when the
            // job runs.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            model = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        } else if (peer == "error page") {
            claude->enqueue({502, "<html>Bad gateway</html>"});
        } else if (peer == "silent") {
            // The peer never answers, and the timeout of whichever provider this row uses drops to
            // one second; cleanup restores it.
            claude->enqueue(LocalHttpResponse::never());
            (provider == "ollama" ? service.ollamaTimeout : service.anthropicTimeout) = 1s;
        } else {
            // A 200 JSON reply made of 64 KiB pieces of spaces that runs past the size limit.
            claude->enqueue(LocalHttpResponse::endless(200, QByteArray(64 * 1024, ' '), 9 << 20,
                                                       {{"Content-Type", "application/json"}}));
        }
        // Both endpoints point at the same peer, so whichever provider the row chose meets it.
        Endpoints::get().anthropic = model;
        Endpoints::get().ollama = model;
        groq->enqueue({200, "the words to keep"});
        manager->processFile(path);
        QVERIFY(waitForReady());

        // The summary failed, but the unsaved transcript stays as the state's transcript instead
        // of being replaced by the error text.
        const State s = manager->state();
        QCOMPARE(s.transcript, QStringLiteral("the words to keep"));
        QCOMPARE(s.summary, QString());
        QCOMPARE(s.notSaved, folder.reason());
        // A failed summary plays Basso and logs exactly one error line.
        QCOMPARE(fake->sounds->played, QStringList{QStringLiteral("Basso")});
        QCOMPARE(fake->readLog().count(QStringLiteral("File transcription error: ")), 1);
        view()->setSelectedTab(QStringLiteral("transcript"));
        QCOMPARE(child<QTextBrowser>("transcriptText")->toPlainText(), QStringLiteral("the words to keep"));
        // The panel counts the four words of the kept transcript.
        QCOMPARE(child<QLabel>("wordCount")->text(), QStringLiteral("4 words"));
        child<QToolButton>("copyTranscript")->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the words to keep"));
        auto* note = child<QLabel>("notSaved");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Transcript not saved: ") + folder.reason());
        auto* line = child<QLabel>("summaryFailed");
        QVERIFY(line && line->isVisible());
        // The failure is shown in its own line under the red note, not in the summary text, which
        // stays empty.
        QVERIFY2(line->text().startsWith(failure), qPrintable(line->text()));
        QCOMPARE(child<QTextBrowser>("summaryText")->toPlainText(), QString());
        // For the oversized reply, waits up to 60 s until the server reports its stream ended,
        // showing the client closed the connection instead of reading on.
        if (peer == "too large") QTRY_COMPARE_WITH_TIMEOUT(claude->streamsEnded().size(), 1, 60000);

        // Questions are about it; the next job, saved and summarised, takes both lines away.
        Endpoints::get().anthropic = claude->url();
        Endpoints::get().ollama = claude->url();
        settings().setPolishProvider(QStringLiteral("anthropic"));
        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("42"))));
        manager->askQuestion(QStringLiteral("What?"));
        QVERIFY(QTest::qWaitFor([&] { return manager->chatMessages().size() == 2; }, 20000));
        // The question request quotes the unsaved transcript; the doubled backslash matches the
        // newline as it appears escaped in the raw JSON body.
        QVERIFY(claude->requests().last().body.contains("Transcript:\\nthe words to keep"));
        runJob("saved words", "sum");
        QVERIFY(note->isHidden());
        QVERIFY(line->isHidden());
    }

    // A summary that fails on a job whose transcript was saved: the state's transcript becomes the
    // error text, while talk.txt keeps the words and questions are still answered about them.
    void failedSummaryKeepsTheTranscriptForQuestions() {
        const QString path = source(QStringLiteral("talk.m4a"));
        groq->enqueue({200, "words of the file"});
        claude->enqueue({500, "<html>oops</html>"});
        manager->processFile(path);
        QVERIFY(waitForReady());
        QVERIFY(manager->state().transcript.startsWith(
            QStringLiteral("Error: The reply could not be read as JSON")));
        QCOMPARE(manager->state().summary, QString());
        QCOMPARE(fake->sounds->played, QStringList{QStringLiteral("Basso")});
        QCOMPARE(readFile(files->filePath(QStringLiteral("talk.txt"))), QStringLiteral("words of the file"));

        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("42"))));
        manager->askQuestion(QStringLiteral("What?"));
        QVERIFY(QTest::qWaitFor([&] { return manager->chatMessages().size() == 2; }, 10000));
        // The question prompt puts the saved transcript after "Transcript:" and the question after
        // a blank line.
        QVERIFY(
            claude->requests().last().body.contains("Transcript:\\nwords of the file\\n\\nQuestion: What?"));
    }

    // A question before any transcript is dropped without a message or a connection.
    void questions() {
        manager->askQuestion(QStringLiteral("ignored"));
        QVERIFY(manager->chatMessages().isEmpty());
        QCOMPARE(claude->connectionCount(), 0);

        runJob("transcript", "summary");
        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("**yes**"))));
        manager->askQuestion(QStringLiteral("Really?"));
        // The user's message appears at once, before the answer arrives; the answer is stored as
        // the raw Markdown text.
        QCOMPARE(manager->chatMessages(), (Chat{{QStringLiteral("user"), QStringLiteral("Really?")}}));
        QVERIFY(QTest::qWaitFor([&] { return manager->chatMessages().size() == 2; }, 10000));
        QCOMPARE(manager->chatMessages().last().role, QStringLiteral("assistant"));
        QCOMPARE(manager->chatMessages().last().text, QStringLiteral("**yes**"));

        // A question whose request fails says so in the chat.
        claude->enqueue({502, "not json"});
        manager->askQuestion(QStringLiteral("Again?"));
        QVERIFY(QTest::qWaitFor([&] { return manager->chatMessages().size() == 4; }, 10000));
        QVERIFY(manager->chatMessages().last().text.startsWith(QStringLiteral("Error: ")));

        // A new job empties the chat and waits for its own transcript.
        manager->processFile(source(QStringLiteral("next.m4a")));
        QVERIFY(manager->chatMessages().isEmpty());
        manager->askQuestion(QStringLiteral("too early"));
        QVERIFY(manager->chatMessages().isEmpty());
        QVERIFY(waitForReady());
    }

    // slow blocks ffmpeg until a go file appears, bad gets a 500 from groq, and good succeeds;
    // only one job runs at a time, and the others start in the order handed over.
    void severalFilesRunOneAfterTheOther() {
        const QString slow = source(QStringLiteral("slow.m4a"));
        const QString bad = source(QStringLiteral("bad.m4a"));
        const QString good = source(QStringLiteral("good.m4a"));
        // ffmpeg writes the source's name as the audio; the services answer by it.
        ffmpeg->setBody(QStringLiteral(
            "if [[ \"$2\" == *slow* ]]; then while [ ! -e \"$FAKE_DIR/go\" ]; do sleep 0.02; done; fi\n"
            "basename \"$2\" > \"${@: -1}\""));
        // The fake audio holds the source's base name, so the upload body tells the handler which
        // file it is.
        groq->setHandler([](const LocalHttpRequest& r) {
            if (r.body.contains("bad.m4a")) return LocalHttpResponse{500, "bad audio"};
            return LocalHttpResponse{200, r.body.contains("slow.m4a") ? "slow words" : "good words"};
        });
        claude->setHandler([](const LocalHttpRequest& r) {
            return LocalHttpResponse::json(200, claudeAnswer(r.body.contains("slow words")
                                                                 ? QStringLiteral("slow sum")
                                                                 : QStringLiteral("good sum")));
        });
        manager->processFile(slow);
        // The second and third files are handed over only once slow's conversion has begun.
        QVERIFY(QTest::qWaitFor([&] { return ffmpeg->calls().size() == 1; }, 10000));
        manager->processFile(bad);
        manager->processFile(good);
        // A short wait, so any second job starting now would already show in the state or the call
        // count.
        QTest::qWait(50);
        // The panel stays with the running job; the others wait.
        QCOMPARE(manager->state(), State::transcribing(QStringLiteral("slow.m4a")));
        QCOMPARE(ffmpeg->calls().size(), 1);

        // Creates the file the slow branch polls for, letting the first conversion finish.
        QFile go(ffmpeg->dir() + QStringLiteral("/go"));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QVERIFY(QTest::qWaitFor([&] { return manager->state().filePath == good; }, 20000));
        // bad goes straight from Transcribing to Ready with the API error and no Summarizing step,
        // and its turn does not stop good from running after it.
        QCOMPARE(states, (QList<State>{
                             State::transcribing(QStringLiteral("slow.m4a")), State::summarizing(),
                             State::ready(QStringLiteral("slow words"), QStringLiteral("slow sum"), slow),
                             State::transcribing(QStringLiteral("bad.m4a")),
                             State::ready(QStringLiteral("Error: API: bad audio"), QString(), bad),
                             State::transcribing(QStringLiteral("good.m4a")), State::summarizing(),
                             State::ready(QStringLiteral("good words"), QStringLiteral("good sum"), good)}));
        QCOMPARE(fake->sounds->played,
                 (QStringList{QStringLiteral("Glass"), QStringLiteral("Basso"), QStringLiteral("Glass")}));
        // The transcription failure is logged once, under apiError.
        QCOMPARE(fake->readLog().count(QStringLiteral("File transcription error: apiError")), 1);
        QCOMPARE(readFile(files->filePath(QStringLiteral("slow.txt"))), QStringLiteral("slow words"));
        QCOMPARE(readFile(files->filePath(QStringLiteral("good.txt"))), QStringLiteral("good words"));
        QVERIFY(!QFile::exists(files->filePath(QStringLiteral("bad.txt"))));
        // Only the two good transcripts were summarised; bad never reached the claude server.
        QCOMPARE(claude->requests().size(), 2);
    }

    // A peer that keeps its reply going a byte at a time holds a job only up to
    // its time limit: the job shows the timeout, its connection is closed, and
    // the file handed over next runs.
    void tricklingPeerEndsItsJobAndTheNextOneRuns_data() {
        // False makes the upload trickle and true the summary; the other side answers normally.
        QTest::addColumn<bool>("summary"); // the summary trickles, else the upload
        QTest::newRow("upload") << false;
        QTest::newRow("summary") << true;
    }
    void tricklingPeerEndsItsJobAndTheNextOneRuns() {
        QFETCH(bool, summary);
        const QString first = source(QStringLiteral("first.m4a"));
        const QString next = source(QStringLiteral("next.m4a"));
        // ffmpeg writes the source's name as the audio; the services answer by it.
        ffmpeg->setBody(QStringLiteral("basename \"$2\" > \"${@: -1}\""));
        const LocalHttpResponse trickle = LocalHttpResponse::trickle(200, " ", 100);
        groq->setHandler([summary, trickle](const LocalHttpRequest& r) {
            if (!summary && r.body.contains("first.m4a")) return trickle;
            return LocalHttpResponse{200, r.body.contains("first.m4a") ? "first words" : "next words"};
        });
        claude->setHandler([summary, trickle](const LocalHttpRequest& r) {
            if (summary && r.body.contains("first words")) return trickle;
            return LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("next sum")));
        });
        FileTranscriptionService& service = FileTranscriptionService::shared();
        (summary ? service.anthropicTimeLimit : service.groqTimeLimit) = 1s;
        manager->processFile(first);
        manager->processFile(next);
        QVERIFY(QTest::qWaitFor(
            [&] { return manager->state().filePath == next && manager->state().kind == State::Kind::Ready; },
            60000));
        // The test expects the first state recorded with the first path to be its Ready one.
        const auto firstEnd =
            std::find_if(states.begin(), states.end(), [&](const State& s) { return s.filePath == first; });
        QVERIFY(firstEnd != states.end());
        QCOMPARE(firstEnd->kind, State::Kind::Ready);
        QVERIFY2(
            firstEnd->transcript.startsWith(QStringLiteral(
                "Error: The request timed out: the network exchange with the server took longer than 1 s")),
            qPrintable(firstEnd->transcript));
        // A timed-out upload or summary leaves the summary empty, and the error text takes the
        // transcript's place.
        QCOMPARE(firstEnd->summary, QString());
        QCOMPARE(manager->state(),
                 State::ready(QStringLiteral("next words"), QStringLiteral("next sum"), next));
        // The first job's timeout plays Basso, then the next job's success plays Glass.
        QCOMPARE(fake->sounds->played, (QStringList{QStringLiteral("Basso"), QStringLiteral("Glass")}));
        // The trickling server sees its single stream end, so the client closed that connection.
        QTRY_COMPARE_WITH_TIMEOUT((summary ? claude : groq)->streamsEnded().size(), 1, 60000);
    }

    // Jobs that end at once (links to files that are not there, handed over
    // nonstop) start a handful at once, then one per quarter second; the
    // others wait, counted; a file after a pause starts at once again.
    void jobsThatEndAtOnceStartAtAPersonsPace() {
        // A manual clock moves only when the test advances it; the scope guard sets it back to
        // automatic even when a failed check returns early.
        fake->clock->manual = true;
        const auto automatic = qScopeGuard([this] { fake->clock->manual = false; });
        // Each started job records exactly one Transcribing state, so this counts jobs started so
        // far.
        const auto started = [this] {
            return int(std::count_if(states.begin(), states.end(),
                                     [](const State& s) { return s.kind == State::Kind::Transcribing; }));
        };
        // None of these twelve paths exists, so each job ends at once without conversion.
        for (int i = 0; i < 12; ++i)
            manager->processFile(files->filePath(QStringLiteral("gone %1.m4a").arg(i)));
        // Right after handing over, one job has started and eleven wait.
        QCOMPARE(manager->waitingCount(), 11);
        // Eight start back to back; then the manager waits on the clock (one pending wait) with
        // four still queued, 12 − 8 = 4.
        QTRY_COMPARE_WITH_TIMEOUT(started(), 8, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(fake->clock->sleepingWithin, 1, 10000);
        QTest::qWait(50);
        QCOMPARE(started(), 8);
        QCOMPARE(manager->waitingCount(), 4);
        // A quarter second lets exactly one more start: nine started, three waiting.
        fake->clock->advance(0.25);
        QTRY_COMPARE_WITH_TIMEOUT(started(), 9, 10000);
        QCOMPARE(manager->waitingCount(), 3);
        // A minute covers the three remaining quarter-second gaps, so all twelve have started.
        fake->clock->advance(60);
        QTRY_COMPARE_WITH_TIMEOUT(started(), 12, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state().kind, State::Kind::Ready, 10000);
        QCOMPARE(manager->waitingCount(), 0);
        // After the pause, a new file starts at once instead of waiting a quarter second.
        manager->processFile(files->filePath(QStringLiteral("gone later.m4a")));
        QTRY_COMPARE_WITH_TIMEOUT(started(), 13, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state().kind, State::Kind::Ready, 10000);
    }
    // Handed over one after another, each once the one before has ended, they
    // keep that pace too.
    void jobsThatEndAtOnceOneAfterAnotherStartAtAPersonsPace() {
        fake->clock->manual = true;
        const auto automatic = qScopeGuard([this] { fake->clock->manual = false; });
        const auto started = [this] {
            return int(std::count_if(states.begin(), states.end(),
                                     [](const State& s) { return s.kind == State::Kind::Transcribing; }));
        };
        // The first eight are each handed over only after the one before has ended; they start at
        // once, and the ninth must wait on the clock like the queued ones before.
        for (int i = 0; i < 9; ++i) {
            manager->processFile(files->filePath(QStringLiteral("gone %1.m4a").arg(i)));
            if (i < 8) {
                QTRY_COMPARE_WITH_TIMEOUT(started(), i + 1, 10000);
                QTRY_COMPARE_WITH_TIMEOUT(manager->state().kind, State::Kind::Ready, 10000);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(fake->clock->sleepingWithin, 1, 10000);
        QCOMPARE(started(), 8);
        QCOMPARE(manager->waitingCount(), 1);
        fake->clock->advance(0.25);
        QTRY_COMPARE_WITH_TIMEOUT(started(), 9, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state().kind, State::Kind::Ready, 10000);
    }

    // show() reuses the panel it made. The panel is 650×550 and centred horizontally on the
    // screen's available area, with its bottom edge 200 above the bottom of... rather 200 below
    // the area's middle; for an area of 1280×800 at the origin, left is 640 − 325 = 315 and the
    // bottom edge lies at 400 + 200 = 600.
    void panelPlacementAndHide() {
        manager->show();
        QWidget* panel = manager->panel();
        manager->show();
        QCOMPARE(manager->panel(), panel);
        QCOMPARE(panel->size(), QSize(650, 550));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel->frameGeometry().left(), area.x() + area.width() / 2 - 325);
        QCOMPARE(panel->frameGeometry().top() + panel->frameGeometry().height(),
                 area.y() + area.height() / 2 + 200);
        // A panel moved away is placed again on the next show().
        panel->move(0, 0);
        manager->show();
        QCOMPARE(panel->frameGeometry().left(), area.x() + area.width() / 2 - 325);
        // Showing without a job leaves the state Hidden and the view on its first, empty page.
        QCOMPARE(manager->state().kind, State::Kind::Hidden);
        QCOMPARE(qobject_cast<QStackedLayout*>(view()->layout())->currentIndex(), 0); // draws nothing
        manager->hide();
        QVERIFY(!panel->isVisible());
        QCOMPARE(manager->state(), State::hidden());
    }

    // Two screens (see main()): the panel opens where the user works.
    void panelOpensOnTheScreenOfTheFocusedWindow() {
        // main configured a second screen to the right of the primary one.
        QScreen* right = QGuiApplication::screens().value(1);
        QVERIFY(right && right != QGuiApplication::primaryScreen());
        auto placedOn = [](QWidget* panel, QScreen* screen) {
            const QRect area = screen->availableGeometry();
            return panel->frameGeometry().left() == area.x() + area.width() / 2 - 325 &&
                   panel->frameGeometry().bottom() + 1 == area.y() + area.height() / 2 + 200;
        };

        // The first show creates the panel, so its frame size is known for the later placement
        // checks.
        manager->show(); // the panel, with its frame known from here on
        manager->panel()->hide();

        // A window of ours has the focus on the right screen.
        QWidget window;
        window.setGeometry(right->geometry().x() + 100, 100, 300, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QGuiApplication::focusWindow()->screen(), right);
        manager->show();
        QVERIFY(placedOn(manager->panel(), right));

        // Another program's window has the focus: the pointer tells the screen.
        manager->panel()->hide();
        window.hide();
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        manager->show();
        QVERIFY(placedOn(manager->panel(), QGuiApplication::primaryScreen()));
        manager->panel()->hide();
        QCursor::setPos(right->geometry().center());
        manager->show();
        QVERIFY(placedOn(manager->panel(), right));
        // The pointer goes back to the primary screen so later tests start from the same place.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
    }

    // The summary is rendered from Markdown; in "Some bold words" position 6 follows the b of
    // bold, whose format is bold, while Copy gives the Markdown source.
    void summaryIsMarkdownAndCopiedAsSource() {
        runJob("transcript", "Some **bold** words");
        auto* summary = child<QTextBrowser>("summaryText");
        QCOMPARE(summary->toPlainText(), QStringLiteral("Some bold words"));
        QTextCursor c(summary->document());
        c.setPosition(6);
        QVERIFY(c.charFormat().fontWeight() >= QFont::Bold);
        child<QToolButton>("copySummary")->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Some **bold** words"));
    }

    // A summary of megabytes: the tab holds all of it, from its first line to
    // its last, and lays out a small part of it (what it shows).
    void longSummaryIsShownWhole() {
        // Repeats Markdown sections until the summary reaches 3 MiB of characters; a summary this
        // long is shown in a plain-text editor rather than the rich-text browser.
        QString summary;
        for (int i = 0; summary.size() < 3 * 1024 * 1024; ++i)
            summary +=
                QStringLiteral("## Part %1\n\nSome **bold** words about %1.\n\n- a point\n- another\n\n")
                    .arg(i);
        summary += QStringLiteral("The last line.");
        runJob("transcript", summary.toUtf8());
        child<QToolButton>("tab_summary")->click();
        auto* text = child<QPlainTextEdit>("longSummaryText");
        QVERIFY(text && text->isVisible());
        QVERIFY(!child<QTextBrowser>("summaryText")->isVisible());
        QTextDocument* document = text->document();
        // The editor fills over time, so the test polls for up to a minute until the document
        // holds the whole text.
        QVERIFY(QTest::qWaitFor([&] { return document->characterCount() >= summary.size(); }, 60000));
        QCOMPARE(document->firstBlock().text(), QStringLiteral("## Part 0"));
        QCOMPARE(document->lastBlock().text(), QStringLiteral("The last line."));
        // Each source line is its own block and the Markdown marks stay as text, so there are as
        // many blocks as lines.
        QCOMPARE(document->blockCount(), summary.count(QLatin1Char('\n')) + 1);
        text->viewport()->repaint();
        int laidOut = 0;
        // After one repaint, fewer than one block in twenty may have been laid out.
        for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next())
            laidOut += b.layout()->lineCount() > 0;
        QVERIFY2(laidOut < document->blockCount() / 20,
                 qPrintable(QStringLiteral("%1 of %2").arg(laidOut).arg(document->blockCount())));
        child<QToolButton>("copySummary")->click();
        // Copy takes the whole summary, every character.
        QCOMPARE(QApplication::clipboard()->text().size(), summary.size());
        // The next job's short summary is styled again.
        runJob("transcript", "Some **bold** words");
        QVERIFY(child<QTextBrowser>("summaryText")->isVisible());
        QVERIFY(!text->isVisible());
        QCOMPARE(child<QTextBrowser>("summaryText")->toPlainText(), QStringLiteral("Some bold words"));
    }

    // A summary of megabytes in one paragraph, whatever its script: the tab
    // lays out a small part of it, wraps its lines, and copies it as it is.
    void longParagraphIsShownInPart_data() {
        // Rows cover spaced words, a script without spaces, one word with no break point,
        // right-to-left text, and Unicode line separators.
        QTest::addColumn<QString>("piece");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("words") << QStringLiteral("Some words about the talk, ") << false;
        QTest::newRow("no spaces") << QStringLiteral("会議の内容についての説明。") << false;
        QTest::newRow("one long word") << QStringLiteral("x") << false;
        QTest::newRow("right to left") << QStringLiteral("שלום עולם, ") << true;
        QTest::newRow("line separators") << QStringLiteral("a line\u2028") << false;
    }
    void longParagraphIsShownInPart() {
        QFETCH(QString, piece);
        QFETCH(bool, rightToLeft);
        QString paragraph;
        // The paragraph reaches at least 1 MiB, and a blank line plus "The end." follows it.
        while (paragraph.size() < 1024 * 1024)
            paragraph += piece;
        const QString summary = paragraph + QStringLiteral("\n\nThe end.");
        runJob("transcript", summary.toUtf8());
        child<QToolButton>("tab_summary")->click();
        auto* text = child<QPlainTextEdit>("longSummaryText");
        QVERIFY(text && text->isVisible());
        QTextDocument* document = text->document();
        // Up to two minutes for the editor to receive the last line.
        QVERIFY(QTest::qWaitFor([&] { return document->lastBlock().text().endsWith(QStringLiteral("end.")); },
                                120000));
        QCOMPARE(document->lastBlock().text(), QStringLiteral("The end."));
        text->viewport()->repaint();

        // What the view lays out at once is a small part of the text, not the whole paragraph.
        int longestLaidOut = 0;
        // Records the longest block that was laid out, and checks that every block within the
        // paragraph takes the row's direction.
        for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next()) {
            if (b.layout()->lineCount() > 0) longestLaidOut = std::max(longestLaidOut, b.length());
            if (b.position() < paragraph.size())
                QCOMPARE(b.textDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        }
        QVERIFY2(longestLaidOut < paragraph.size() / 20, qPrintable(QString::number(longestLaidOut)));
        // The final short line keeps automatic direction, so it is not forced to the paragraph's
        // direction.
        QCOMPARE(document->lastBlock().blockFormat().layoutDirection(), Qt::LayoutDirectionAuto);
        const QTextLayout* first = document->firstBlock().layout();
        // The first block wraps into several lines, none wider than the viewport.
        QVERIFY(first->lineCount() > 1);
        for (int i = 0; i < first->lineCount(); ++i)
            QVERIFY(first->lineAt(i).naturalTextWidth() <= text->viewport()->width());

        // Selects a range in the editor and copies it through the editor itself, not through the
        // Copy button.
        auto copied = [&](int from, int to) {
            QTextCursor c(document);
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
            text->setTextCursor(c);
            text->copy();
            return QApplication::clipboard()->text();
        };
        // With the paragraph at positions 0 to P − 1, its break at P and the empty block's break
        // at P + 1, "The end." starts at P + 2, so subtracting 2 gives the paragraph's end, P.
        const int end = document->characterCount() - 1, paragraphEnd = document->lastBlock().position() - 2;
        // A copy from the editor turns each U+2028 into a newline, so the expected text is changed
        // the same way.
        QCOMPARE(copied(0, end), QString(summary).replace(QChar(0x2028), QLatin1Char('\n')));
        QCOMPARE(copied(0, paragraphEnd), QString(paragraph).replace(QChar(0x2028), QLatin1Char('\n')));
        QCOMPARE(copied(100, end), summary.mid(100).replace(QChar(0x2028), QLatin1Char('\n')));
        child<QToolButton>("copySummary")->click();
        // The Copy button gives the summary exactly, line separators included.
        QCOMPARE(QApplication::clipboard()->text(), summary);

        // The scroll bar spans about all the lines, laid out or not.
        const int range = text->verticalScrollBar()->maximum();
        int lines = 0;
        for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next()) {
            document->documentLayout()->blockBoundingRect(b);
            lines += b.layout()->lineCount();
        }
        QVERIFY2(range > lines / 2 && range < lines * 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(range).arg(lines)));
    }

    // The answer names a red local image both as an HTML tag and as a Markdown image: the summary
    // and the chat show the HTML as literal text, and no red pixel appears, so the image is never
    // loaded.
    void answersShowTheirHtmlAsTextAndLoadNoLocalImage() {
        // A red picture on disk, named by the answer both in HTML and in Markdown.
        const QString png = files->filePath(QStringLiteral("red.png"));
        QImage red(48, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(png));
        const QString answer =
            QStringLiteral("Wrap it in a <div> element.\n\n<img src=\"%1\">\n\n![local](%1)").arg(png);
        // Counts strongly red pixels in a grab of the widget; any shown copy of the red image
        // would raise the count.
        auto redPixels = [](QWidget* w) {
            const QImage shot = w->grab().toImage();
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                }
            return n;
        };

        runJob("transcript", answer.toUtf8());
        view()->setSelectedTab(QStringLiteral("summary"));
        auto* summary = child<QTextBrowser>("summaryText");
        QVERIFY(summary->toPlainText().startsWith(QStringLiteral("Wrap it in a <div> element.")));
        QVERIFY(summary->toPlainText().contains(QStringLiteral("<img src=")));
        QCOMPARE(redPixels(summary), 0);

        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(answer)));
        manager->askQuestion(QStringLiteral("How?"));
        QVERIFY(QTest::qWaitFor([&] { return manager->chatMessages().size() == 2; }, 10000));
        view()->setSelectedTab(QStringLiteral("chat"));
        const QList<QWidget*> rows = manager->panel()->findChildren<QWidget*>(QStringLiteral("chatRow"));
        QCOMPARE(rows.size(), 2);
        auto* text = rows.last()->findChild<QTextEdit*>(QStringLiteral("chatText"));
        QVERIFY(text);
        QVERIFY(text->toPlainText().startsWith(QStringLiteral("Wrap it in a <div> element.")));
        QCOMPARE(redPixels(rows.last()), 0);
        // Lets pending layout finish before the row heights are checked.
        QCoreApplication::processEvents();
        for (QWidget* row : rows) { // as tall as its text, every line showing
            auto* t = row->findChild<QTextEdit*>(QStringLiteral("chatText"));
            QCOMPARE(t->height(), qCeil(t->document()->size().height()));
            QVERIFY(row->height() <= t->height() + 2);
        }
        // Saves a grab of the panel on its window color.
        WidgetGrabs::save(manager->panel(), QStringLiteral("file-panel-chat"),
                          manager->panel()->palette().color(QPalette::Window));
    }

    // Spaces, tabs and other Unicode space separators are cut from both ends; line breaks stay,
    // and a question of spaces only becomes empty.
    void questionTrimming_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t q \t") << QStringLiteral("q");
        QTest::newRow("other space separators")
            << QStringLiteral("\u00a0\u3000q\u2003") << QStringLiteral("q");
        QTest::newRow("line breaks stay") << QStringLiteral("\nq\n ") << QStringLiteral("\nq\n");
        QTest::newRow("only spaces") << QStringLiteral("   ") << QString();
    }
    void questionTrimming() {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(FileTranscriptionView::trimmedQuestion(text), trimmed);
    }

    // Before any transcript, Send empties the field but adds nothing to the chat.
    void askTabSendsTrimmedQuestions() {
        manager->show();
        auto* field = child<QLineEdit>("questionField");
        auto* send = child<QToolButton>("sendButton");
        QCOMPARE(field->placeholderText(), QStringLiteral("Ask about this file..."));

        // Before any transcript: the field empties, the chat stays empty.
        field->setText(QStringLiteral("early"));
        send->click();
        QCOMPARE(field->text(), QString());
        QVERIFY(manager->chatMessages().isEmpty());

        runJob("transcript", "summary");
        view()->setSelectedTab(QStringLiteral("chat"));
        QVERIFY(child<QLabel>("chatEmpty"));
        QCOMPARE(child<QLabel>("chatEmpty")->text(), QStringLiteral("Ask any question about this file..."));
        // A question of spaces only disables Send, and Return leaves the field untouched and sends
        // nothing.
        field->setText(QStringLiteral("   "));
        QVERIFY(!send->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("   "));
        QVERIFY(manager->chatMessages().isEmpty());

        claude->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("an answer"))));
        // The sent question is trimmed; its row with a user icon appears at once, and the answer's
        // row with an assistant icon appears later.
        field->setText(QStringLiteral("  Who?  "));
        QVERIFY(send->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QString());
        QCOMPARE(manager->chatMessages(), (Chat{{QStringLiteral("user"), QStringLiteral("Who?")}}));
        QCOMPARE(manager->panel()->findChildren<QWidget*>(QStringLiteral("chatRow")).size(), 1);
        QVERIFY(manager->panel()->findChild<QLabel*>(QStringLiteral("userIcon")));
        QVERIFY(QTest::qWaitFor([&] { return manager->chatMessages().size() == 2; }, 10000));
        QCOMPARE(manager->panel()->findChildren<QLabel*>(QStringLiteral("assistantIcon")).size(), 1);

        // Switching tabs keeps the chat and the text in the field.
        field->setText(QStringLiteral("draft"));
        view()->setSelectedTab(QStringLiteral("summary"));
        view()->setSelectedTab(QStringLiteral("chat"));
        QCOMPARE(field->text(), QStringLiteral("draft"));
        QCOMPARE(manager->panel()->findChildren<QWidget*>(QStringLiteral("chatRow")).size(), 2);
        // A new job keeps the chosen tab.
        runJob("second", "s");
        QCOMPARE(view()->selectedTab(), QStringLiteral("chat"));
    }

    // The first job opens on the transcript tab; the tab buttons act as a checked group, and the
    // chat tab's label is "Ask".
    void tabButtonsSwitchTabs() {
        runJob("t", "s");
        QCOMPARE(view()->selectedTab(), QStringLiteral("transcript"));
        child<QToolButton>("tab_summary")->click();
        QCOMPARE(view()->selectedTab(), QStringLiteral("summary"));
        QVERIFY(child<QToolButton>("tab_summary")->isChecked());
        QVERIFY(!child<QToolButton>("tab_transcript")->isChecked());
        QCOMPARE(child<QToolButton>("tab_chat")->text(), QStringLiteral("Ask"));
    }

    // A quit while a job's upload waits on the service ends the upload (the
    // network ends what is under way at aboutToQuit): the job's coroutines run
    // to their end, telling nothing, and the file waiting behind it does not
    // start. Last: from the quit on, this process sends no more requests.
    void quitEndsTheJobAndStartsNoOther() {
        // groq holds every upload; once one is held, the test quits through the real event loop,
        // which emits aboutToQuit and then returns 0.
        groq->setHandler([](const LocalHttpRequest&) { return LocalHttpResponse::never(); });
        manager->processFile(source(QStringLiteral("first.m4a")));
        manager->processFile(source(QStringLiteral("next.m4a")));
        QTRY_COMPARE_WITH_TIMEOUT(groq->heldCount(), 1, 60000);
        const QList<State> before = states;
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCOMPARE(QCoreApplication::exec(), 0);
        // The upload's connection is closed: the request ended, not left waiting.
        QTRY_COMPARE_WITH_TIMEOUT(groq->heldCount(), 0, 60000);
        QCOMPARE(states, before);
        QCOMPARE(ffmpeg->calls().size(), 1);
        QVERIFY(fake->sounds->played.isEmpty());
        QCOMPARE(manager->waitingCount(), 1);
    }
};

// Private mounts are entered while the process still has one thread. The screen file, written and
// flushed before QApplication, stays open until main returns. QT_QPA_PLATFORM is set first because
// the platform is chosen when QApplication is built, and a fixed 96 DPI is set on the application.
int main(int argc, char** argv) {
    // While the process has one thread: those started later share its mounts.
    UnwritableFolder::enterPrivateMounts();
    // Two screens side by side, the primary on the left.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/screens-XXXXXX.json"));
    if (!screens.open()) return 1;
    screens.write(R"({"screens": [{"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800},
                                  {"name": "right", "x": 1280, "y": 0, "width": 1920, "height": 1080}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toUtf8());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFileTranscriptionManager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_filetranscriptionmanager.moc"
