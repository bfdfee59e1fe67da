#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "core/AppSettings.h"
#include "filetranscription/FileTranscriptionService.h"
#include "platform/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTest>

// The file job with the real ffmpeg, ffprobe, unzip and poppler, on media and
// documents made by the test.
class TestFileTranscriptionRealTools : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<LocalHttpServer> server;
    QTemporaryDir files;
    FileTranscriptionService& service = FileTranscriptionService::shared();

    QString path(const QString& name) const { return files.filePath(name); }
    static bool run(const QString& program, const QStringList& args, const QString& dir = QString(),
                    QByteArray* out = nullptr) {
        QProcess p;
        if (!dir.isEmpty()) p.setWorkingDirectory(dir);
        p.start(program, args);
        if (!p.waitForFinished(60000)) return false;
        if (out) *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // A .docx package holding word/document.xml with the given body, zipped
    // with the standard library's zip module.
    QString makeDocx(const QString& name, const QByteArray& body) {
        const QString root = path(name + QStringLiteral(".parts"));
        QDir().mkpath(root + QStringLiteral("/word"));
        QFile types(root + QStringLiteral("/[Content_Types].xml"));
        types.open(QIODevice::WriteOnly);
        types.write("<?xml version=\"1.0\"?><Types/>");
        types.close();
        QFile doc(root + QStringLiteral("/word/document.xml"));
        doc.open(QIODevice::WriteOnly);
        doc.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                  "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                  body + "</w:body></w:document>");
        doc.close();
        const QString out = path(name);
        if (!run(QStringLiteral("/usr/bin/python3"),
                 {"-m", "zipfile", "-c", out, "[Content_Types].xml", "word"}, root))
            return QString();
        return out;
    }
    QStringList jobFolders() const {
        return QDir(fake->locations->tempDir()).entryList({QStringLiteral("brindlewave*")}, QDir::Dirs);
    }

  private slots:
    void initTestCase() {
        fake = std::make_unique<FakePlatform>();
        Endpoints::get().ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
        Endpoints::get().ffprobe = QStringLiteral("/usr/bin/ffprobe");
        Endpoints::get().unzip = QStringLiteral("/usr/bin/unzip");
        QVERIFY(run(
            QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y", path("tone.wav")}));
        QVERIFY(run(QStringLiteral("/usr/bin/ffmpeg"),
                    {"-v", "quiet", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-f",
                     "lavfi", "-i", "sine=frequency=300:duration=2", "-shortest", "-c:v", "mpeg4", "-c:a",
                     "aac", "-y", path("Clip.MP4")}));
    }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        server = std::make_unique<LocalHttpServer>();
        Endpoints::get().groq = server->url();
        AppSettings::shared().setSttProvider(QStringLiteral("groq"));
        AppSettings::shared().setGroqApiKey(QStringLiteral("gsk_test"));
    }

    void mediaIsCompressedToSmallMonoMp3_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("2 s tone WAV") << QStringLiteral("tone.wav");
        QTest::newRow("2 s video") << QStringLiteral("Clip.MP4");
    }
    void mediaIsCompressedToSmallMonoMp3() {
        QFETCH(QString, name);
        server->enqueue({200, "a tone\n"});
        const auto out = runTask(service.transcribe(path(name)));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("a tone"));
        QVERIFY(jobFolders().isEmpty());

        // The uploaded file part, checked by ffprobe itself.
        const QByteArray body = server->requests().first().body;
        const QByteArray head = "Content-Type: audio/mpeg\r\n\r\n";
        const qsizetype start = body.indexOf(head) + head.size();
        const qsizetype end = body.indexOf("\r\n--", start);
        const QByteArray mp3 = body.mid(start, end - start);
        QVERIFY(mp3.size() > 4000 && mp3.size() < 40000); // about 6,000 bytes a second
        QFile f(path(QStringLiteral("upload.mp3")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mp3);
        f.close();
        QByteArray probe;
        QVERIFY(run(QStringLiteral("/usr/bin/ffprobe"),
                    {"-v", "quiet", "-show_entries", "stream=codec_name,channels,sample_rate,codec_type",
                     "-of", "csv=p=0", f.fileName()},
                    QString(), &probe));
        QCOMPARE(probe.trimmed(), QByteArray("mp3,audio,16000,1")); // no video stream left
    }

    void realDurationGivesThePieces() {
        QDir().mkpath(fake->locations->tempDir());
        QTemporaryDir job(fake->locations->tempDir() + QStringLiteral("/brindlewave-test-XXXXXX"));
        const QString mp3 = job.filePath(QStringLiteral("compressed.mp3"));
        QVERIFY(run(QStringLiteral("/usr/bin/ffmpeg"), {"-v", "quiet", "-i", path("tone.wav"), "-y", mp3}));
        const auto pieces = runTask(service.splitAudio(mp3, job.path()));
        QVERIFY2(pieces.ok(), qPrintable(pieces.errorText()));
        QCOMPARE(*pieces.value, QStringList{job.filePath(QStringLiteral("chunk_0.mp3"))});
        QVERIFY(QFileInfo(pieces.value->first()).size() > 4000);
    }

    void pdfPagesInOrder() {
        const QString pdf = path(QStringLiteral("three.pdf"));
        {
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSize(24);
            painter.setFont(font);
            for (const QString& text : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
                if (text != QLatin1String("A")) writer.newPage();
                painter.drawText(QPointF(500, 1000), text);
            }
        }
        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("A\nB\nC\n"));
        QVERIFY(fake->readLog().contains(QStringLiteral("PDF extracted: 6 chars, 3 pages")));
        QVERIFY(jobFolders().isEmpty()); // the document road makes no job folder
    }

    void pdfWithoutTextFails() {
        const QString pdf = path(QStringLiteral("scan.pdf"));
        {
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            painter.fillRect(QRect(100, 100, 2000, 3000), Qt::gray);
        }
        const auto out = runTask(service.transcribe(pdf));
        QCOMPARE(out.errorText(),
                 QStringLiteral("API: PDF contains no extractable text (scanned/image-only PDF)"));
    }

    void textFilesUnderDocumentNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("x.pdf") << QStringLiteral("x.pdf") << QStringLiteral("Unsupported format");
        QTest::newRow("x.docx") << QStringLiteral("x.docx") << QStringLiteral("Unsupported format");
        // A missing file is said to be one, not taken for a format unzip does not know.
        QTest::newRow("missing.docx") << QStringLiteral("missing.docx")
                                      << QStringLiteral("The file cannot be read: it does not exist");
    }
    void textFilesUnderDocumentNames() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        if (name != QLatin1String("missing.docx")) {
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just some text\n");
        }
        const auto out = runTask(service.transcribe(path(name)));
        QCOMPARE(out.errorText(), error);
    }

    void docxParagraphs() {
        const QString docx = makeDocx(QStringLiteral("letter.docx"),
                                      "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>"
                                      "<w:p><w:r><w:t>World</w:t></w:r></w:p>");
        QVERIFY(!docx.isEmpty());
        const auto out = runTask(service.transcribe(docx));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("Hello\nWorld\n"));
        QVERIFY(jobFolders().isEmpty());
    }

    void docxWithoutTextFailsAndLeavesNothing() {
        const QString docx = makeDocx(QStringLiteral("empty.docx"), "<w:p/><w:p></w:p>");
        const auto out = runTask(service.transcribe(docx));
        QCOMPARE(out.errorText(), QStringLiteral("API: DOCX contains no text"));
        QVERIFY(jobFolders().isEmpty());
    }

    void docxWhoseMemberIsALinkIsRefused() {
        const QString secret = path(QStringLiteral("secret.xml"));
        QFile s(secret);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("<w:p><w:r><w:t>secret</w:t></w:r></w:p>");
        s.close();
        const QString docx = path(QStringLiteral("link.docx"));
        const QString script = QStringLiteral("import sys, zipfile\n"
                                              "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                              "i = zipfile.ZipInfo('word/document.xml')\n"
                                              "i.create_system = 3\n"
                                              "i.external_attr = 0o120777 << 16\n"
                                              "z.writestr(i, sys.argv[2])\n"
                                              "z.close()\n");
        QVERIFY(run(QStringLiteral("/usr/bin/python3"), {"-c", script, docx, secret}));
        const auto out = runTask(service.transcribe(docx));
        QCOMPARE(out.errorText(), QStringLiteral("Unsupported format"));
    }

    void docxNameWithPatternCharactersOpensThatFile() {
        // unzip would take the name as a pattern and open the look-alike.
        const QString wanted =
            makeDocx(QStringLiteral("rep[1] *x?.docx"), "<w:p><w:r><w:t>wanted</w:t></w:r></w:p>");
        const QString other =
            makeDocx(QStringLiteral("rep1 ax1.docx"), "<w:p><w:r><w:t>other</w:t></w:r></w:p>");
        QVERIFY(!wanted.isEmpty() && !other.isEmpty());
        const auto out = runTask(service.transcribe(wanted));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("wanted\n"));
    }
};

QTEST_MAIN(TestFileTranscriptionRealTools)
#include "tst_filetranscription_realtools.moc"
