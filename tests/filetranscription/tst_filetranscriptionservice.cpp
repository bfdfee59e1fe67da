/*
 * Runs the file transcription job end to end against fake ffmpeg, ffprobe, unzip and python3
 * programs and a local HTTP server. Each test then checks the exact command lines, request bodies,
 * log lines, saved files and job folders it leaves. Every init() builds fresh fakes and points
 * Endpoints at them and at the server, with the provider set to groq and a key, so a test only
 * changes what it needs. Jobs run through runTask on the one shared service, and the checks read
 * back the fakes' recorded calls, the server's requests and the fake platform's log. Job folders
 * are found in the fake temp directory by their brindlewave prefix.
 */
#include "FakePlatform.h"
#include "FakeProgram.h"
#include "LocalHttpServer.h"
#include "Plants.h"
#include "TaskRunner.h"
#include "base/FileTree.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "filetranscription/FileTranscriptionService.h"
#include "localsetup/LocalSetupService.h"
#include "platform/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

// The file job with fake ffmpeg, ffprobe, unzip and python programs and a
// local server in place of the speech-to-text service.
class TestFileTranscriptionService : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Replaced in every init(), so no queued answer and no recorded request carries over from one
    // test to the next.
    std::unique_ptr<LocalHttpServer> server;
    // Recreated per test with default bodies; a test swaps a body with setBody and reads the
    // argument lists back with calls().
    std::unique_ptr<FakeProgram> ffmpeg, ffprobe, unzip, python;
    // A fresh folder per test holds the sources handed to the job, so a transcript such as
    // talk.txt written by one test never meets the next.
    std::unique_ptr<QTemporaryDir> files;
    // The one shared instance, never recreated between tests: anything it keeps between jobs, such
    // as the folder of a failed job, reaches the next job and the next test.
    FileTranscriptionService& service = FileTranscriptionService::shared();

    AppSettings& settings() { return AppSettings::shared(); }
    // Writes the fixed content "source" under the given name and returns the absolute path; a
    // second call with the same name overwrites it. Only the tests that read a source back to
    // prove it was not replaced depend on this content.
    QString source(const QString& name) {
        const QString path = files->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("source");
        return path;
    }
    // Counts only folders whose names start with brindlewave, which is how the checks tell whether
    // a job left its folder behind.
    QStringList jobFolders() const {
        return QDir(fake->locations->tempDir()).entryList({QStringLiteral("brindlewave*")}, QDir::Dirs);
    }
    QString tempDir() const { return fake->locations->tempDir(); }

    // Compression writes `size` bytes; a cut ("-c copy") writes a small piece
    // unless its start is listed in $FAKE_DIR/skip.
    static QString ffmpegBody(qint64 size, int exitCode = 0) {
        // $out is the last argument. In a cut the fourth argument is the -ss start, so any start
        // listed as a line of skip produces no piece file. Compression writes `size` zero bytes,
        // and every call ends with the given exit status.
        return QStringLiteral(
                   "out=\"${@: -1}\"\n"
                   "if [[ \" $* \" == *\" -c copy \"* ]]; then\n"
                   "  grep -qx -- \"$4\" \"$FAKE_DIR/skip\" 2>/dev/null || echo \"piece $4\" > \"$out\"\n"
                   "else\n"
                   "  head -c %1 /dev/zero > \"$out\"\n"
                   "fi\n"
                   "exit %2")
            .arg(size)
            .arg(exitCode);
    }
    // The expected compression command: input, then -vn only for video sources, then mono at 16000
    // Hz and 48k with overwrite, and the output path last.
    static QStringList compressArgs(const QString& src, bool video, const QString& out) {
        QStringList a{QStringLiteral("-i"), src};
        if (video) a << QStringLiteral("-vn");
        return a << QStringLiteral("-ac") << QStringLiteral("1") << QStringLiteral("-ar")
                 << QStringLiteral("16000") << QStringLiteral("-b:a") << QStringLiteral("48k")
                 << QStringLiteral("-y") << out;
    }
    // Takes the first filename in the first 300 bytes of a multipart body, where the file part's
    // header sits; it returns an empty name when none matches.
    static QByteArray multipartFileName(const QByteArray& body) {
        const QRegularExpression re(QStringLiteral("filename=\"([^\"]*)\""));
        return re.match(QString::fromLatin1(body.left(300))).captured(1).toLatin1();
    }

  private slots:
    // Kept for the whole run, so its clock and log carry from test to test; init() advances the
    // clock rather than resetting it.
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        // Each test's jobs come a while after the last test's, as a person's
        // do: none of their lines is counted as part of a flood.
        fake->clock->advance(LogRun::kRepeatWindowSeconds);
        server = std::make_unique<LocalHttpServer>();
        // Groq requests go to the local server, so the Groq road is exercised with no network.
        Endpoints::get().groq = server->url();
        ffmpeg = std::make_unique<FakeProgram>(QStringLiteral("ffmpeg"), ffmpegBody(1000));
        // The default duration of 600.5 s gives three pieces of 300 s (starts 0, 300 and 600)
        // whenever a test makes the audio too big for one request.
        ffprobe = std::make_unique<FakeProgram>(QStringLiteral("ffprobe"), QStringLiteral("echo 600.5"));
        unzip = std::make_unique<FakeProgram>(QStringLiteral("unzip"));
        // The padded output checks that the local road trims what the interpreter prints, giving
        // "local text".
        python =
            std::make_unique<FakeProgram>(QStringLiteral("python3"), QStringLiteral("echo '  local text  '"));
        Endpoints::get().ffmpeg = ffmpeg->path();
        Endpoints::get().ffprobe = ffprobe->path();
        Endpoints::get().unzip = unzip->path();
        // The first candidate does not exist, so the job has to pass over it and take the fake
        // interpreter.
        Endpoints::get().pythonCandidates = {QStringLiteral("/nonexistent/python3"), python->path()};
        files = std::make_unique<QTemporaryDir>();
        // Each test starts on the Groq road with a key set; the tests for the local road or for a
        // missing key change this themselves.
        settings().setSttProvider(QStringLiteral("groq"));
        settings().setGroqApiKey(QStringLiteral("gsk_test"));
        // Folders left by a failed job of an earlier test go with this test's first job.
        for (const QString& d : jobFolders())
            FileTree::remove(tempDir() + '/' + d);
    }

    // Covers how the name picks the video flag. An upper-case MP4 and webm count as video; audio
    // types and a name with no extension do not. A blank in the path must stay inside one
    // argument.
    void mediaIsCompressedWithTheExactCommandLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::newRow("upper-case video extension") << QStringLiteral("Talk.MP4") << true;
        QTest::newRow("webm") << QStringLiteral("clip.webm") << true;
        QTest::newRow("m4a") << QStringLiteral("talk.m4a") << false;
        QTest::newRow("wav") << QStringLiteral("talk.wav") << false;
        QTest::newRow("no extension") << QStringLiteral("recording") << false;
        QTest::newRow("blank in the path") << QStringLiteral("my talk.mp3") << false;
    }
    void mediaIsCompressedWithTheExactCommandLine() {
        QFETCH(QString, name);
        QFETCH(bool, video);
        const QString src = source(name);
        // The blank in front and the newline behind are expected to be trimmed away, leaving
        // "hello world".
        server->enqueue({200, "  hello world\n"});
        const auto out = runTask(service.transcribe(src));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("hello world"));

        const auto calls = ffmpeg->calls();
        QCOMPARE(calls.size(), 1);
        // The compressed file's path is taken from the call itself, since its folder name is
        // random.
        const QString output = calls[0].last();
        QVERIFY(output.startsWith(tempDir() + QStringLiteral("/brindlewave-")));
        QVERIFY(output.endsWith(QStringLiteral("/compressed.mp3")));
        // Compared whole, so any extra, missing or reordered argument fails, including -vn on
        // audio-only rows.
        QCOMPARE(calls[0], compressArgs(src, video, output));
        // 1000 bytes is far below maxChunkSize, so the file goes in one request and no duration is
        // probed.
        QVERIFY(ffprobe->calls().isEmpty());
        // Success removes the job's folder.
        QVERIFY(jobFolders().isEmpty());
        QVERIFY(fake->readLog().contains(QStringLiteral("FileTranscription: ") + src));
        // Sizes are logged in whole kilobytes: 1000 / 1024 rounds down to 0KB.
        QVERIFY(fake->readLog().contains(QStringLiteral("Compressed: 0KB")));
    }

    // A launch's clean-up takes what earlier runs left and nothing this process
    // holds: the folder of a job running (opened from the menu before the
    // launch sequence ran) or kept after the job failed stays.
    void cleanupKeepsTheFoldersThisProcessHolds() {
        // The prefix plus six ASCII letters, the shape the clean-up takes as a folder left by an
        // earlier run.
        const QString earlier = QStringLiteral("brindlewave-media-EarlrX");
        // The chunk_0.mp3 here is a nested folder, so the planted tree is not empty and has to be
        // removed whole.
        QVERIFY(QDir().mkpath(tempDir() + QLatin1Char('/') + earlier + QStringLiteral("/chunk_0.mp3")));
        // Holds compression until the go file exists, keeping the job and its folder alive while
        // the clean-up runs.
        ffmpeg->setBody(QStringLiteral("while [ ! -e \"$FAKE_DIR/go\" ]; do sleep 0.02; done\n") +
                        ffmpegBody(1000));
        // -1 stays if the poll never saw the job's folder, which makes the count check fail.
        int removedMidJob = -1;
        bool keptMidJob = false;
        QTimer poll;
        // Runs every 10 ms on the main thread while runTask waits. Once a folder other than the
        // planted one exists, the job is running: the clean-up runs then, the folder's survival is
        // recorded, and go releases ffmpeg.
        connect(&poll, &QTimer::timeout, this, [&] {
            QStringList running = jobFolders();
            running.removeAll(earlier);
            if (running.isEmpty()) return;
            poll.stop();
            removedMidJob = FileTranscriptionService::removeFoldersOfEarlierRuns();
            keptMidJob = QFileInfo(tempDir() + QLatin1Char('/') + running.first()).isDir();
            QFile go(ffmpeg->dir() + QStringLiteral("/go"));
            go.open(QIODevice::WriteOnly);
        });
        poll.start(10);
        server->enqueue({200, "words"});
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        // Exactly one folder removed, the planted one, while the running job's folder stayed.
        QCOMPARE(removedMidJob, 1);
        QVERIFY(keptMidJob);
        QVERIFY(jobFolders().isEmpty());

        // With no key the job fails after compression and keeps its folder.
        settings().setGroqApiKey(QString());
        QVERIFY(!runTask(service.transcribe(source(QStringLiteral("talk.m4a")))).ok());
        QCOMPARE(jobFolders().size(), 1);
        // A folder kept by a failed job of this process does not count as an earlier run's, so
        // nothing is removed and the folder stays.
        QCOMPARE(FileTranscriptionService::removeFoldersOfEarlierRuns(), 0);
        QCOMPARE(jobFolders().size(), 1);
    }

    // A launch takes the job folders earlier runs left by the names
    // QTemporaryDir gives them (the prefix and six random letters) and only
    // when they are real folders of this user's: a folder of the user's own
    // that begins alike stays with what it holds, and so do a link (and what
    // it points at), a file and another user's folder under a right name.
    void cleanupTakesOnlyTheNamesJobsGive_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Plants::Kind>("planted");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a media job's")
            << QStringLiteral("brindlewave-media-AbqXzW") << Plants::Kind::Folder << true;
        QTest::newRow("a document job's")
            << QStringLiteral("brindlewave-docx-zzQQaa") << Plants::Kind::Folder << true;
        QTest::newRow("the user's own")
            << QStringLiteral("brindlewave-docx-my-keep") << Plants::Kind::Folder << false;
        QTest::newRow("five letters")
            << QStringLiteral("brindlewave-media-AbqXz") << Plants::Kind::Folder << false;
        QTest::newRow("seven letters")
            << QStringLiteral("brindlewave-media-AbqXzWy") << Plants::Kind::Folder << false;
        QTest::newRow("a digit") << QStringLiteral("brindlewave-media-Abq3zW") << Plants::Kind::Folder
                                 << false;
        QTest::newRow("a dash") << QStringLiteral("brindlewave-media-Abq-zW") << Plants::Kind::Folder
                                << false;
        QTest::newRow("a letter beyond ASCII")
            << QStringLiteral("brindlewave-media-AbqXzé") << Plants::Kind::Folder << false;
        QTest::newRow("the prefix alone")
            << QStringLiteral("brindlewave-docx-") << Plants::Kind::Folder << false;
        QTest::newRow("the prefix without its dash")
            << QStringLiteral("brindlewave-docx") << Plants::Kind::Folder << false;
        QTest::newRow("another prefix")
            << QStringLiteral("brindlewave-pdf-AbqXzW") << Plants::Kind::Folder << false;
        QTest::newRow("upper-case prefix")
            << QStringLiteral("Brindlewave-media-AbqXzW") << Plants::Kind::Folder << false;
        QTest::newRow("a link under a right name")
            << QStringLiteral("brindlewave-media-AbqXzW") << Plants::Kind::LinkToFolder << false;
        QTest::newRow("a file under a right name")
            << QStringLiteral("brindlewave-docx-AbqXzW") << Plants::Kind::File << false;
        QTest::newRow("another user's folder")
            << QStringLiteral("brindlewave-docx-AbqXzW") << Plants::Kind::OtherUsersFolder << false;
    }
    // Each row plants one entry under the given name and kind, runs the launch clean-up once and
    // checks whether that entry alone was taken.
    void cleanupTakesOnlyTheNamesJobsGive() {
        QFETCH(QString, name);
        QFETCH(Plants::Kind, planted);
        QFETCH(bool, removed);
        const QString path = tempDir() + u'/' + name;
        // The folder a link row points at; it lies inside files, away from the temp directory the
        // clean-up scans.
        const QString target = files->filePath(QStringLiteral("kept"));
        // Runs on every exit, including QSKIP and QFAIL, so the next row finds the name free.
        const auto tidy = qScopeGuard([&] { Plants::remove(path, target); });
        QString skip;
        // When plant fails, the row is skipped if it filled skip with a reason and fails
        // otherwise.
        if (!Plants::plant(path, planted, target, "mine", &skip)) {
            if (!skip.isEmpty()) QSKIP(qPrintable(skip));
            QFAIL("could not plant");
        }

        QCOMPARE(FileTranscriptionService::removeFoldersOfEarlierRuns(), removed ? 1 : 0);
        QCOMPARE(Plants::present(path), !removed);
        // A kept entry must still match the kind, target and content it was planted with, so a
        // link's target and the folder's content were not touched either.
        if (!removed) QVERIFY(Plants::intact(path, planted, target, "mine"));
    }

    void groqRequestIsTheFileUpload() {
        // The audio holds a CRLF, a "--" like a boundary line and a 0xff byte. The exact body
        // check below proves the bytes travel raw, with no conversion or escaping.
        ffmpeg->setBody(QStringLiteral("printf 'MP3\\r\\n--data\\xff' > \"${@: -1}\""));
        server->enqueue({200, "text"});
        const auto out = runTask(service.transcribe(source(QStringLiteral("a.ogg"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(server->requests().size(), 1);
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        // The path the request is sent to under the Groq endpoint.
        QCOMPARE(r.path, QByteArray("/openai/v1/audio/transcriptions"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer gsk_test"));
        const QByteArray ct = r.header("content-type");
        QVERIFY(ct.startsWith("multipart/form-data; boundary="));
        // Everything after the first '=' of the header is the boundary.
        const QByteArray boundary = ct.mid(ct.indexOf('=') + 1);
        // The boundary has the shape of a UUID written in upper-case hex with dashes.
        QVERIFY(QRegularExpression(
                    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch());
        // Three parts in this order: the audio as audio.mp3 of type audio/mpeg, the model name,
        // and response_format set to text. Each value is followed by CRLF, and the last boundary
        // carries the closing "--".
        const QByteArray expected =
            "--" + boundary + "\r\n" +
            "Content-Disposition: form-data; name=\"file\"; filename=\"audio.mp3\"\r\n" +
            "Content-Type: audio/mpeg\r\n\r\n" + QByteArray("MP3\r\n--data\xff") + "\r\n" + "--" + boundary +
            "\r\n" + "Content-Disposition: form-data; name=\"model\"\r\n\r\n" + "whisper-large-v3\r\n" +
            "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n" +
            "text\r\n" + "--" + boundary + "--\r\n";
        QCOMPARE(r.body, expected);
    }

    // The boundary case: exactly maxChunkSize goes in one request, and one byte more is cut. With
    // the default 600.5 s that makes three pieces, named by their index.
    void thresholdDecidesBetweenOneRequestAndPieces_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<QByteArray>>("uploads");
        QTest::newRow("exactly 24 MiB: one request")
            << FileTranscriptionService::maxChunkSize << QList<QByteArray>{"audio.mp3"};
        QTest::newRow("one byte more: pieces")
            << FileTranscriptionService::maxChunkSize + 1
            << QList<QByteArray>{"chunk_0.mp3", "chunk_1.mp3", "chunk_2.mp3"};
    }
    void thresholdDecidesBetweenOneRequestAndPieces() {
        QFETCH(qint64, size);
        QFETCH(QList<QByteArray>, uploads);
        ffmpeg->setBody(ffmpegBody(size));
        // One answer per expected upload; a request beyond these finds no queued answer.
        for (int i = 0; i < uploads.size(); ++i)
            server->enqueue({200, "part"});
        const auto out = runTask(service.transcribe(source(QStringLiteral("long.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QList<QByteArray> names;
        for (const auto& r : server->requests())
            names << multipartFileName(r.body);
        QCOMPARE(names, uploads);
        if (uploads.size() == 1) {
            QVERIFY(ffprobe->calls().isEmpty());
            const qint64 sent = server->requests().first().body.size(); // the whole audio in the one request
            // Headers and the two small parts add a few hundred bytes, so the body must exceed the
            // audio and stay under 500 bytes more.
            QVERIFY(sent > size && sent < size + 500);
        }
        // Worked: maxChunkSize + 1 bytes divided by 1024 rounds down to the same KB count as
        // maxChunkSize.
        QVERIFY(fake->readLog().contains(QStringLiteral("Compressed: %1KB").arg(size / 1024)));
    }

    // A recording of many hours: its compressed audio is read only by the one
    // request that sends it whole (here: a sparse file far beyond memory).
    void theCompressedAudioIsReadOnlyToSendItWhole_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("requests");
        QTest::newRow("local run") << QStringLiteral("local") << 0;
        QTest::newRow("pieces") << QStringLiteral("groq") << 3;
    }
    // The output is a sparse file of 1 TiB. Reading it into memory would fail, so a pass shows
    // that only its size is taken on the local road and on the cut road.
    void theCompressedAudioIsReadOnlyToSendItWhole() {
        QFETCH(QString, provider);
        QFETCH(int, requests);
        settings().setSttProvider(provider);
        // truncate makes the file 1T long without writing data: 1099511627776 bytes, logged as
        // 1099511627776 / 1024 = 1073741824KB.
        ffmpeg->setBody(ffmpegBody(0).replace(QStringLiteral("head -c 0 /dev/zero > \"$out\""),
                                              QStringLiteral("truncate -s 1T \"$out\"")));
        // The local run sends nothing; the cut road sends three pieces for the default 600.5 s.
        for (int i = 0; i < requests; ++i)
            server->enqueue({200, "part"});
        const auto out = runTask(service.transcribe(source(QStringLiteral("ten hours.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(server->requests().size(), requests);
        QVERIFY(fake->readLog().contains(QStringLiteral("Compressed: 1073741824KB")));
    }

    void theOneRequestReadsTheAudioOffTheMainThread() {
        // Once the reading has begun, the audio arrives only when the main
        // thread says so: a read that blocked it would wait in vain (and time out).
        ffmpeg->setBody(
            QStringLiteral("out=\"${@: -1}\"; rm -f \"$out\"; mkfifo \"$out\"\n"
                           "( exec 3>\"$out\"; touch \"$FAKE_DIR/reading\"\n"
                           "  for i in $(seq 300); do [ -e \"$FAKE_DIR/go\" ] && break; sleep 0.01; done\n"
                           "  [ -e \"$FAKE_DIR/go\" ] || touch \"$FAKE_DIR/late\"\n"
                           "  printf 'MP3 bytes' >&3 ) >/dev/null 2>&1 &"));
        // The output is a FIFO. The background writer blocks opening it until the service opens it
        // for reading, then marks reading and waits up to 300 × 10 ms for go. Without go it marks
        // late, and then it writes the bytes.
        const QString go = ffmpeg->dir() + QStringLiteral("/go");
        QTimer mainThread;
        // Only a free main thread fires this timer, so go appears only if the read does not block
        // it.
        connect(&mainThread, &QTimer::timeout, this, [&] {
            if (QFile::exists(ffmpeg->dir() + QStringLiteral("/reading")))
                QFile(go).open(QIODevice::WriteOnly);
        });
        mainThread.start(5);
        server->enqueue({200, "text"});
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        // No late mark means the main thread ran while the request was reading the audio.
        QVERIFY(!QFile::exists(ffmpeg->dir() + QStringLiteral("/late")));
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(server->requests().first().body.contains("\r\n\r\nMP3 bytes\r\n"));
    }

    // Pieces start every 300 s up to the duration: 600.0 gives 0 and 300, while 600.5 needs a
    // third start at 600 for the last half second. Exactly 300 is one piece, and blanks and a
    // newline around 12.25 must still parse.
    void piecesAreCutByDuration_data() {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QStringList>("starts");
        QTest::newRow("600.0 s: two pieces") << QStringLiteral("600.0") << QStringList{"0", "300"};
        QTest::newRow("600.5 s: three pieces") << QStringLiteral("600.5") << QStringList{"0", "300", "600"};
        QTest::newRow("300 s exactly: one") << QStringLiteral("300") << QStringList{"0"};
        QTest::newRow("padded output") << QStringLiteral("  12.25 \\n") << QStringList{"0"};
    }
    void piecesAreCutByDuration() {
        QFETCH(QString, duration);
        QFETCH(QStringList, starts);
        ffmpeg->setBody(ffmpegBody(FileTranscriptionService::maxChunkSize + 1));
        // printf passes the value as given, padding and escape included, with no newline added.
        ffprobe->setBody(QStringLiteral("printf '%1'").arg(duration));
        // Answers every request with "x", however many pieces the row produces.
        server->setHandler([](const LocalHttpRequest&) { return LocalHttpResponse{200, "x"}; });
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));

        const QString compressed = ffmpeg->calls().first().last();
        const QString dir = QFileInfo(compressed).path();
        // The duration is read from the compressed file, not the source, with exactly these
        // arguments.
        QCOMPARE(ffprobe->calls(), (QList<QStringList>{{"-v", "quiet", "-show_entries", "format=duration",
                                                        "-of", "csv=p=0", compressed}}));
        const auto calls = ffmpeg->calls();
        // One compression call, then one cut per start, in order.
        QCOMPARE(calls.size(), starts.size() + 1);
        for (int n = 0; n < starts.size(); ++n) {
            // Each piece is a 300 s stream copy from the compressed file, written as chunk_n.mp3
            // beside it in the job's folder.
            QCOMPARE(calls[n + 1], (QStringList{"-i", compressed, "-ss", starts[n], "-t", "300", "-c", "copy",
                                                "-y", dir + QStringLiteral("/chunk_%1.mp3").arg(n)}));
        }
        QCOMPARE(server->requests().size(), starts.size());
        QVERIFY(fake->readLog().contains(QStringLiteral("Split into %1 chunks").arg(starts.size())));
        // The progress line for the last piece shows its number out of the total, for example
        // "Chunk 3/3...".
        QVERIFY(fake->readLog().contains(QStringLiteral("Chunk %1/%1...").arg(starts.size())));
        QVERIFY(jobFolders().isEmpty());
    }

    // Each answer is trimmed and the answers are joined by one blank. An empty middle answer
    // leaves two blanks ("a  b"), while with an empty first answer the result "b c" starts with no
    // blank.
    void pieceAnswersAreJoined_data() {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QString>("joined");
        QTest::newRow("empty middle answer") << QList<QByteArray>{"a", " \n", "b"} << QStringLiteral("a  b");
        QTest::newRow("empty first answer") << QList<QByteArray>{"", "b", "c\n"} << QStringLiteral("b c");
    }
    void pieceAnswersAreJoined() {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QString, joined);
        ffmpeg->setBody(ffmpegBody(FileTranscriptionService::maxChunkSize + 1));
        // 900 s gives starts 0, 300 and 600: three pieces for the three answers.
        ffprobe->setBody(QStringLiteral("echo 900"));
        for (const auto& a : answers)
            server->enqueue({200, a});
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, joined);
    }

    void aPieceThatLeavesNoFileIsSkipped() {
        ffmpeg->setBody(ffmpegBody(FileTranscriptionService::maxChunkSize + 1));
        QFile skip(ffmpeg->dir() + QStringLiteral("/skip"));
        QVERIFY(skip.open(QIODevice::WriteOnly));
        // Start 300 is listed, so its cut writes nothing; with the default 600.5 s only the pieces
        // at 0 and 600 exist.
        skip.write("300\n");
        skip.close();
        server->setHandler([](const LocalHttpRequest&) { return LocalHttpResponse{200, "x"}; });
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QList<QByteArray> names;
        for (const auto& r : server->requests())
            names << multipartFileName(r.body);
        // Pieces are named by their place in the list of pieces that exist.
        QCOMPARE(names, (QList<QByteArray>{"chunk_0.mp3", "chunk_1.mp3"}));
        // Two answers of "x" joined by one blank.
        QCOMPARE(*out.value, QStringLiteral("x x"));
    }

    // Each row gives ffprobe output that does not yield a usable positive, finite duration.
    void withoutAUsableDurationTheJobFails_data() {
        QTest::addColumn<QString>("probeBody");
        QTest::newRow("N/A") << QStringLiteral("echo N/A");
        QTest::newRow("nothing") << QStringLiteral("exit 1");
        QTest::newRow("zero") << QStringLiteral("echo 0.000000");
        QTest::newRow("negative") << QStringLiteral("echo -5");
        QTest::newRow("infinite") << QStringLiteral("echo inf");
        QTest::newRow("not UTF-8") << QStringLiteral("printf '\\xff\\xfe12'");
    }
    void withoutAUsableDurationTheJobFails() {
        QFETCH(QString, probeBody);
        ffmpeg->setBody(ffmpegBody(FileTranscriptionService::maxChunkSize + 1));
        ffprobe->setBody(probeBody);
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        const auto e = out.failedWith<FileTranscriptionError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), FileTranscriptionError::Kind::DurationUnreadable);
        // The job stops before any cut or request: the only ffmpeg call is the compression.
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(ffmpeg->calls().size(), 1);
    }

    void allPiecesMissingIsAnFfmpegFailure() {
        ffmpeg->setBody(ffmpegBody(FileTranscriptionService::maxChunkSize + 1));
        // 10 s gives one piece at start 0, and the skip line below removes it, so no piece exists.
        ffprobe->setBody(QStringLiteral("echo 10"));
        QFile skip(ffmpeg->dir() + QStringLiteral("/skip"));
        QVERIFY(skip.open(QIODevice::WriteOnly));
        skip.write("0\n");
        skip.close();
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        // No piece at all is reported with the same message as a failed compression.
        QCOMPARE(out.errorText(), QStringLiteral("ffmpeg failed — sudo apt install ffmpeg"));
        QVERIFY(server->requests().isEmpty());
    }

    void failingPieceEndsTheJob() {
        ffmpeg->setBody(ffmpegBody(FileTranscriptionService::maxChunkSize + 1));
        server->enqueue({200, "first"});
        // The second piece gets status 500; its body becomes the job's error after "API: ".
        server->enqueue({500, "overloaded"});
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QCOMPARE(out.errorText(), QStringLiteral("API: overloaded"));
        QCOMPARE(server->requests().size(), 2); // the third piece is never sent
    }

    // Each row sets the compression script, the key, one server answer, the expected message and
    // how many requests reach the server.
    void errorsOfTheMediaRoad_data() {
        QTest::addColumn<QString>("ffmpegBody");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::newRow("ffmpeg exit 1") << ffmpegBody(10, 1) << QStringLiteral("k") << 200 << QByteArray()
                                       << QStringLiteral("ffmpeg failed — sudo apt install ffmpeg") << 0;
        // The key is checked only after compression, so ffmpeg still runs once and nothing is
        // sent.
        QTest::newRow("no key, after compression")
            << ffmpegBody(10) << QStringLiteral("") << 200 << QByteArray()
            << QStringLiteral("Set Groq API key in Settings") << 0;
        QTest::newRow("status 401") << ffmpegBody(10) << QStringLiteral("k") << 401
                                    << QByteArray("{\"error\":\"bad key\"}")
                                    << QStringLiteral("API: {\"error\":\"bad key\"}") << 1;
        // An error body that is not UTF-8 is reported as "Unknown".
        QTest::newRow("error body not UTF-8")
            << ffmpegBody(10) << QStringLiteral("k") << 503 << QByteArray("\xff\xfe")
            << QStringLiteral("API: Unknown") << 1;
    }
    void errorsOfTheMediaRoad() {
        QFETCH(QString, ffmpegBody);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(int, requests);
        ffmpeg->setBody(ffmpegBody);
        settings().setGroqApiKey(key);
        server->enqueue({status, reply});
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY(out.failedWith<FileTranscriptionError>());
        QCOMPARE(out.errorText(), message);
        QCOMPARE(server->requests().size(), requests);
        // Compression ran exactly once on every row, the failing ones included.
        QCOMPARE(ffmpeg->calls().size(), 1);
    }

    void failedJobLeavesItsFilesUntilTheNextJob() {
        settings().setGroqApiKey(QString());
        const auto first = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QCOMPARE(first.errorText(), QStringLiteral("Set Groq API key in Settings"));
        // The failed job kept its compressed file on disk.
        const QString compressed = ffmpeg->calls().first().last();
        QVERIFY(QFile::exists(compressed));

        settings().setGroqApiKey(QStringLiteral("k"));
        server->enqueue({200, "ok"});
        QVERIFY(runTask(service.transcribe(source(QStringLiteral("talk.m4a")))).ok());
        // The next job removed the folder the failed one left, as well as its own.
        QVERIFY(!QFile::exists(compressed));
        QVERIFY(jobFolders().isEmpty());
    }

    void status200BodyNotUtf8IsAnEmptyTranscript() {
        // Invalid UTF-8 with status 200 gives an empty transcript, not an error, unlike the same
        // kind of body on an error status.
        server->enqueue({200, "\xc3\x28"});
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QString());
    }

    void missingProgramIsAStartError() {
        // A path inside files where no program exists.
        Endpoints::get().ffmpeg = files->filePath(QStringLiteral("no-ffmpeg"));
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        const auto e = out.failedWith<SystemError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), SystemError::Kind::Process);
        // The error text starts with the program's path.
        QVERIFY(out.errorText().startsWith(Endpoints::get().ffmpeg));
    }

    // Each row is relative or empty. "-i.m4a" would read as an option, and ":/talk.m4a" has the
    // form of a Qt resource path.
    void relativePathsNeverReachAProgram_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain name") << QStringLiteral("talk.m4a");
        QTest::newRow("option-like") << QStringLiteral("-i.m4a");
        QTest::newRow("resource-style") << QStringLiteral(":/talk.m4a");
        QTest::newRow("document") << QStringLiteral("docs/letter.docx");
        QTest::newRow("empty") << QString();
    }
    void relativePathsNeverReachAProgram() {
        QFETCH(QString, path);
        const auto out = runTask(service.transcribe(path));
        const auto e = out.failedWith<FileTranscriptionError>();
        QVERIFY(e);
        QCOMPARE(e->kind(), FileTranscriptionError::Kind::InvalidPath);
        // Rejected before any program runs or any job folder is made.
        QVERIFY(ffmpeg->calls().isEmpty());
        QVERIFY(unzip->calls().isEmpty());
        QVERIFY(jobFolders().isEmpty());
    }

    // A link from outside can name a path of any length: the job's line for it is cut.
    void aLongPathIsLoggedCut() {
        // 13 characters of "/nonexistent/" plus 65536 letters: 65549 in all, the count the log
        // line must report.
        const QString path = QStringLiteral("/nonexistent/") + QString(64 * 1024, u'a');
        // Only what this job writes after this offset is checked.
        const qsizetype before = fake->readLog().size();
        const auto out = runTask(service.transcribe(path));
        QVERIFY(out.failedWith<FileTranscriptionError>());
        const QString written = fake->readLog().mid(before);
        QVERIFY2(written.size() < 4096,
                 qPrintable(QStringLiteral("%1 characters logged").arg(written.size())));
        // The line keeps the first 1024 characters of the path, then an ellipsis and the full
        // length.
        QVERIFY(written.contains(QStringLiteral("FileTranscription: ") + path.left(1024) +
                                 QStringLiteral("… (65549 characters in all)\n")));
    }

    // Links handed over nonstop each start a job: past a run's first few, the
    // jobs' paths are counted, and the count is written with the next line.
    void aFloodOfJobsIsCountedInTheLog() {
        // Paths that do not exist, so each job fails at once and logs only its first line.
        const auto path = [](int i) { return QStringLiteral("/nonexistent/flood-%1.pdf").arg(i); };
        const qsizetype before = fake->readLog().size();
        // 40 jobs 0.1 s apart, all inside one repeat window of the fake clock.
        for (int i = 0; i < 40; ++i) {
            const auto out = runTask(service.transcribe(path(i)));
            QVERIFY(out.failedWith<FileTranscriptionError>());
            fake->clock->advance(0.1);
        }
        // After a full window the next job's line comes with the count of the unlogged lines
        // before it, naming the last of them, path 39.
        fake->clock->advance(LogRun::kRepeatWindowSeconds);
        QVERIFY(runTask(service.transcribe(path(40))).failedWith<FileTranscriptionError>());
        QStringList lines;
        // Only this test's FileTranscription lines are kept, and the text up to "] " in front of
        // each is cut off.
        for (const QString& line : fake->readLog().mid(before).split(u'\n'))
            if (line.contains(QStringLiteral("] FileTranscription")))
                lines << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        QStringList expected;
        for (int i = 0; i < LogRun::kRunLines; ++i)
            expected << QStringLiteral("FileTranscription: ") + path(i);
        expected << QStringLiteral(
                        "FileTranscription %1 more times since the last such line (not logged), the "
                        "last of them: %2")
                        .arg(40 - LogRun::kRunLines)
                        .arg(path(39))
                 << QStringLiteral("FileTranscription: ") + path(40);
        QCOMPARE(lines, expected);
    }

    void localRun() {
        settings().setSttProvider(QStringLiteral("local"));
        settings().setGroqApiKey(QString()); // not needed on this road
        // Twice maxChunkSize would be cut on the Groq road; the local road must still make one
        // run.
        ffmpeg->setBody(ffmpegBody(FileTranscriptionService::maxChunkSize * 2));
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("local text"));
        const QString compressed = ffmpeg->calls().first().last();
        // The engine detects the language itself.
        const QString script = QStringLiteral(
            "import faster_whisper, sys\n"
            "model = faster_whisper.WhisperModel('large-v3-turbo', device='auto', compute_type='auto')\n"
            "segments, info = model.transcribe(sys.argv[1], language=None)\n"
            "print(''.join(segment.text for segment in segments))");
        // The interpreter gets the script with -c and the compressed file as its only argument.
        QCOMPARE(python->calls(), (QList<QStringList>{{QStringLiteral("-c"), script, compressed}}));
        // Files of any size go to one run, never cut.
        QVERIFY(ffprobe->calls().isEmpty());
        QCOMPARE(ffmpeg->calls().size(), 1);
        QVERIFY(server->requests().isEmpty());
        QVERIFY(fake->readLog().contains(QStringLiteral("Local transcription: ") + compressed));
        QVERIFY(fake->readLog().contains(QStringLiteral("Local transcription done: local text...")));
        QVERIFY(jobFolders().isEmpty());
    }

    // The rows show that output counts before exit status: text is a transcript even with a
    // failing status, while empty output fails only on a non-zero status or a signal.
    void localRunOutcomes_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("text with a failing status is text")
            << QStringLiteral("echo partial; exit 1") << QStringLiteral("partial") << QStringLiteral("");
        QTest::newRow("silence with status 0 is empty")
            << QStringLiteral("exit 0") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("nothing and status 2 is a failure")
            << QStringLiteral("exit 2") << QStringLiteral("")
            << QStringLiteral("Local transcription error: faster-whisper failed (exit 2)");
        // The shell kills itself, so the run ends by a signal rather than an exit status.
        QTest::newRow("killed by a signal")
            << QStringLiteral("kill -9 $$") << QStringLiteral("")
            << QStringLiteral("Local transcription error: faster-whisper crashed");
    }
    void localRunOutcomes() {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        settings().setSttProvider(QStringLiteral("local"));
        python->setBody(body);
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        // An empty error text means the job succeeded.
        QCOMPARE(out.errorText(), error);
        if (error.isEmpty()) QCOMPARE(*out.value, text);
    }

    // The app's own environment holds the engine after the installer ran: it
    // comes before any system interpreter.
    void localRunPrefersTheAppsEnvironment() {
        settings().setSttProvider(QStringLiteral("local"));
        FakeProgram venvPython(QStringLiteral("venv-python3"), QStringLiteral("echo from-venv"));
        // The path at which the app's own environment keeps its interpreter; a link to the fake is
        // placed there.
        const QString venv = LocalSetupService::shared().venvPythonPath();
        QVERIFY(QDir().mkpath(QFileInfo(venv).path()));
        QVERIFY(QFile::link(venvPython.path(), venv));
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        // Removed before the checks, so a failed check cannot leave the link for later tests.
        QFile::remove(venv);
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("from-venv"));
        QCOMPARE(venvPython.calls().size(), 1);
        // The system candidate was never tried.
        QVERIFY(python->calls().isEmpty());
    }

    void localRunWithoutInterpreter() {
        settings().setSttProvider(QStringLiteral("local"));
        // Only the missing candidate is left; the app's environment has no interpreter either.
        Endpoints::get().pythonCandidates = {QStringLiteral("/nonexistent/python3")};
        const auto out = runTask(service.transcribe(source(QStringLiteral("talk.m4a"))));
        const auto e = out.failedWith<FileTranscriptionError>();
        QVERIFY(e);
        // The expected error is built with FileTranscriptionError::noApiKey and this message and
        // compared whole with the returned one.
        QCOMPARE(
            *e, FileTranscriptionError::noApiKey(QStringLiteral("Python not found for local transcription")));
    }

    // A PDF in upper case and a DOCX whose default fake unzip writes nothing both end as
    // unsupported, and ffmpeg never runs.
    void documentsNeverRunFfmpeg_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("upper-case pdf") << QStringLiteral("Report.PDF");
        QTest::newRow("docx") << QStringLiteral("letter.docx");
    }
    void documentsNeverRunFfmpeg() {
        QFETCH(QString, name);
        const auto out = runTask(service.transcribe(source(name)));
        QCOMPARE(out.errorText(), QStringLiteral("Unsupported format"));
        QVERIFY(ffmpeg->calls().isEmpty());
    }

    void docxUnzipCommandLineAndFolder() {
        // $4 is the folder after -d, so the fake writes the document part where the job reads it.
        unzip->setBody(QStringLiteral("mkdir -p \"$4/word\"; printf '<w:p><w:t>Hi</w:t></w:p>' > "
                                      "\"$4/word/document.xml\""));
        const QString src = source(QStringLiteral("letter.docx"));
        const auto out = runTask(service.transcribe(src));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        // Each paragraph's text ends with a newline: "Hi" plus one newline is the 3 characters
        // logged.
        QCOMPARE(*out.value, QStringLiteral("Hi\n"));
        const auto calls = unzip->calls();
        QCOMPARE(calls.size(), 1);
        // Five arguments: overwrite, archive, -d, target folder and the one member to extract.
        QCOMPARE(calls[0].size(), 5);
        QCOMPARE(calls[0].mid(0, 3), (QStringList{"-o", src, "-d"}));
        QCOMPARE(calls[0][4], QStringLiteral("word/document.xml")); // only the document part
        QVERIFY(calls[0][3].startsWith(tempDir() + QStringLiteral("/brindlewave-docx-")));
        QVERIFY(calls[0][3].endsWith(QStringLiteral("/docx_extract")));
        QVERIFY(jobFolders().isEmpty());
        QVERIFY(fake->readLog().contains(QStringLiteral("DOCX extracted: 3 chars")));
    }

    // In every row the member the job reads is not a plain file inside the extract folder.
    void docxMemberMustBeAPlainFileInside_data() {
        QTest::addColumn<QString>("unzipBody");
        QTest::newRow("member is a link to an outside file") << QStringLiteral(
            "mkdir -p \"$4/word\"; ln -s \"$OUTSIDE/document.xml\" \"$4/word/document.xml\"");
        QTest::newRow("word folder is a link to outside") << QStringLiteral("ln -s \"$OUTSIDE\" \"$4/word\"");
        QTest::newRow("member is a folder") << QStringLiteral("mkdir -p \"$4/word/document.xml\"");
        QTest::newRow("member is a link inside the folder")
            << QStringLiteral("mkdir -p \"$4/word\"; echo '<w:p><w:t>x</w:t></w:p>' > \"$4/other.xml\"; "
                              "ln -s ../other.xml \"$4/word/document.xml\"");
    }
    void docxMemberMustBeAPlainFileInside() {
        QFETCH(QString, unzipBody);
        QTemporaryDir outside;
        QFile secret(outside.filePath(QStringLiteral("document.xml")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("<w:p><w:t>secret</w:t></w:p>");
        secret.close();
        // Sets $OUTSIDE in the fake's script to a folder holding a document.xml with secret text.
        unzip->setBody(QStringLiteral("OUTSIDE='%1'\n").arg(outside.path()) + unzipBody);
        const auto out = runTask(service.transcribe(source(QStringLiteral("letter.docx"))));
        // Such a member is refused as an unsupported format, not read.
        QCOMPARE(out.errorText(), QStringLiteral("Unsupported format"));
        // Clearing the folder later must not reach through the links.
        QVERIFY(runTask(service.transcribe(source(QStringLiteral("n.docx")))).error);
        // The file outside survived the clean-up of the first job's folder.
        QVERIFY(QFile::exists(secret.fileName()));
    }

    void docxArchiveNameWithPatternCharactersGoesThroughALink() {
        // readlink records where the archive argument points, so the check can follow the link
        // back to the source.
        unzip->setBody(QStringLiteral("mkdir -p \"$4/word\"; readlink \"$2\" > \"$FAKE_DIR/target\"; "
                                      "printf '<w:p><w:t>x</w:t></w:p>' > \"$4/word/document.xml\""));
        // Brackets, '*', '?' and blanks would be read as a pattern if handed to unzip as given.
        const QString src = source(QStringLiteral("report[1] *?.docx"));
        QVERIFY(runTask(service.transcribe(src)).ok());
        const QString archive = unzip->calls().first().at(1);
        // unzip receives a link named source.docx in place of the original name.
        QVERIFY(archive.endsWith(QStringLiteral("/source.docx")));
        QFile target(unzip->dir() + QStringLiteral("/target"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        // The link points at the real source file.
        QCOMPARE(QString::fromUtf8(target.readAll()).trimmed(), src);
    }

    // Only the last suffix of the file name becomes .txt; a file with none gets .txt added, and a
    // dot in a folder name is left alone.
    void transcriptPaths_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::newRow("m4a") << QStringLiteral("/a/talk.m4a") << QStringLiteral("/a/talk.txt");
        QTest::newRow("no extension") << QStringLiteral("/a/notes") << QStringLiteral("/a/notes.txt");
        QTest::newRow("two extensions") << QStringLiteral("/a/x.tar.gz") << QStringLiteral("/a/x.tar.txt");
        QTest::newRow("dot in a folder name")
            << QStringLiteral("/a.b/notes") << QStringLiteral("/a.b/notes.txt");
    }
    void transcriptPaths() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QCOMPARE(FileTranscriptionService::transcriptPath(source), target);
    }

    void savedTranscriptReplacesAnOlderOne() {
        const QString src = source(QStringLiteral("talk.m4a"));
        QFile old(files->filePath(QStringLiteral("talk.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new one, so a file that was not cut down would keep
        // old bytes at its end.
        old.write("old transcript that is longer");
        old.close();
        // No error text means the transcript was saved.
        QCOMPARE(service.saveTranscript(src, QStringLiteral("neu: äöü")), std::nullopt);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QStringLiteral("neu: äöü").toUtf8()); // UTF-8, no byte-order mark
        QVERIFY(fake->readLog().contains(QStringLiteral("Saved: ") + old.fileName()));
    }

    void aTxtSourceIsNeverOverwritten() {
        const QString src = source(QStringLiteral("notes.txt"));
        // A .txt source would become its own transcript, so the save is refused and the source is
        // unchanged.
        QCOMPARE(service.saveTranscript(src, QStringLiteral("transcript")),
                 QStringLiteral("it would replace its source"));
        QFile f(src);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("source"));
        // Nor when the transcript's name is a link to the source.
        const QString media = source(QStringLiteral("clip.mp3"));
        QFile::remove(files->filePath(QStringLiteral("clip.txt")));
        // talk of clip.txt as a link back to the media file: writing it would overwrite the media.
        QVERIFY(QFile::link(media, files->filePath(QStringLiteral("clip.txt"))));
        QCOMPARE(service.saveTranscript(media, QStringLiteral("transcript")),
                 QStringLiteral("it would replace its source"));
        QFile m(media);
        QVERIFY(m.open(QIODevice::ReadOnly));
        QCOMPARE(m.readAll(), QByteArray("source"));
    }

    void transcriptInAMissingFolderIsNotSaved() {
        // A folder that does not exist gives the system's error text back to the caller.
        QCOMPARE(service.saveTranscript(QStringLiteral("/nonexistent-folder/talk.m4a"), QStringLiteral("t")),
                 QStringLiteral("No such file or directory"));
        // The refusal names the transcript's path and the reason.
        QVERIFY(fake->logMessages().contains(
            QStringLiteral("Not saved: /nonexistent-folder/talk.txt: No such file or directory")));
        QVERIFY(!fake->readLog().contains(QStringLiteral("Saved: /nonexistent-folder/talk.txt")));
    }

    void removeTreeNeverFollowsALink() {
        QTemporaryDir outside;
        QFile keep(outside.filePath(QStringLiteral("keep")));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QTemporaryDir tree;
        // The folder is not removed by QTemporaryDir, so its disappearance comes from
        // FileTree::remove alone.
        tree.setAutoRemove(false);
        QDir(tree.path()).mkpath(QStringLiteral("sub/deeper"));
        // A link to the outside folder, a link to the outside file and a dangling link, all inside
        // the tree.
        QVERIFY(QFile::link(outside.path(), tree.filePath(QStringLiteral("sub/linkToDir"))));
        QVERIFY(QFile::link(keep.fileName(), tree.filePath(QStringLiteral("sub/deeper/linkToFile"))));
        QVERIFY(
            QFile::link(tree.filePath(QStringLiteral("gone")), tree.filePath(QStringLiteral("dangling"))));
        // No error text means success, even with the dangling link in the tree.
        QCOMPARE(FileTree::remove(tree.path()), std::nullopt);
        QVERIFY(!QFileInfo::exists(tree.path()));
        // The file outside was reached only through links and is still there.
        QVERIFY(QFile::exists(keep.fileName()));
        // A link given as the tree itself is removed as a link.
        const QString top = files->filePath(QStringLiteral("top"));
        QVERIFY(QFile::link(outside.path(), top));
        QCOMPARE(FileTree::remove(top), std::nullopt);
        // Only the link was removed, and the folder it pointed at still holds keep.
        QVERIFY(!QFileInfo(top).isSymLink());
        QVERIFY(QFile::exists(keep.fileName()));
    }
};

QTEST_GUILESS_MAIN(TestFileTranscriptionService)
#include "tst_filetranscriptionservice.moc"
