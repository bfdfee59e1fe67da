#include "FakePlatform.h"
#include "FakeProgram.h"
#include "TaskRunner.h"
#include "UnwritableFolder.h"
#include "core/AppSettings.h"
#include "filetranscription/DocxArchive.h"
#include "filetranscription/FileTranscriptionError.h"
#include "filetranscription/FileTranscriptionService.h"
#include "filetranscription/FileTranscriptionView.h"
#include "platform/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QTextBrowser>
#include <QThreadPool>

#include <sys/stat.h>

// Before main, while the process has one thread: the threads started later
// share the mount namespace, so the job's workers see the test's mounts.
[[maybe_unused]] static const bool privateMounts = UnwritableFolder::enterPrivateMounts();

// The file job given what a hostile link or a careless user hands it: FIFOs,
// devices, folders, empty files, zip bombs, huge documents, links planted
// where the transcript goes. The programs are fakes that record their runs,
// except unzip, which is the real one.
class TestFileJobHostile : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<FakeProgram> ffmpeg;
    QTemporaryDir files;
    FileTranscriptionService& service = FileTranscriptionService::shared();

    QString path(const QString& name) const { return files.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return f.fileName();
    }
    QStringList jobFolders() const {
        return QDir(fake->locations->tempDir()).entryList({QStringLiteral("brindlewave*")}, QDir::Dirs);
    }
    qint64 bytesUnder(const QString& dir) const {
        qint64 total = 0;
        for (const QFileInfo& i :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            total += i.isDir() && !i.isSymLink() ? bytesUnder(i.filePath()) : i.size();
        return total;
    }
    // A package whose word/document.xml holds `body`; `listedSize` set: the
    // listing (and the local header) claim that size instead.
    QString makeDocx(const QString& name, qint64 repeat, std::optional<quint32> listedSize = {}) {
        const QString script = QStringLiteral(
            "import sys, zipfile, struct\n"
            "body = b'<w:p><w:t>' + b'word ' * int(sys.argv[2]) + b'</w:t></w:p>'\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    z.writestr('[Content_Types].xml', '<Types/>')\n"
            "    z.writestr('word/document.xml', b'<w:document><w:body>' + body + "
            "b'</w:body></w:document>')\n"
            "if len(sys.argv) > 3:\n"
            "    d = bytearray(open(sys.argv[1], 'rb').read())\n"
            "    name = b'word/document.xml'\n"
            "    for sig, skip, at in ((b'PK\\x01\\x02', 46, 24), (b'PK\\x03\\x04', 30, 22)):\n"
            "        i = d.find(sig)\n"
            "        while d[i + skip:i + skip + len(name)] != name:\n"
            "            i = d.find(sig, i + 4)\n"
            "        struct.pack_into('<I', d, i + at, int(sys.argv[3]))\n"
            "    open(sys.argv[1], 'wb').write(d)\n");
        QStringList args{QStringLiteral("-c"), script, path(name), QString::number(repeat)};
        if (listedSize) args << QString::number(*listedSize);
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
        return path(name);
    }

  private slots:
    void initTestCase() {
        fake = std::make_unique<FakePlatform>();
        Endpoints::get().unzip = QStringLiteral("/usr/bin/unzip");
        AppSettings::shared().setGroqApiKey(QStringLiteral("gsk_test"));
    }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        ffmpeg = std::make_unique<FakeProgram>(QStringLiteral("ffmpeg"), QStringLiteral("exit 1"));
        Endpoints::get().ffmpeg = ffmpeg->path();
    }

    // Refused before any program runs, with the reason on the panel rather
    // than a program's failure (for a FIFO, the program would block for good).
    void onlyReadableRegularFilesAreTaken_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("error");
        const QString notRegular = QStringLiteral("The file cannot be read: it is not a regular file");
        for (const QString& ext : {QStringLiteral("m4a"), QStringLiteral("docx"), QStringLiteral("pdf")}) {
            QTest::addRow("fifo %s", qPrintable(ext)) << "fifo" << ext << notRegular;
            QTest::addRow("link to /dev/zero %s", qPrintable(ext)) << "device" << ext << notRegular;
            QTest::addRow("folder %s", qPrintable(ext))
                << "folder" << ext << QStringLiteral("The file cannot be read: it is a folder");
            QTest::addRow("missing %s", qPrintable(ext))
                << "missing" << ext << QStringLiteral("The file cannot be read: it does not exist");
            QTest::addRow("empty %s", qPrintable(ext))
                << "empty" << ext << QStringLiteral("The file cannot be read: it is empty");
            QTest::addRow("dangling link %s", qPrintable(ext))
                << "dangling" << ext << QStringLiteral("The file cannot be read: it does not exist");
        }
    }
    void onlyReadableRegularFilesAreTaken() {
        QFETCH(QString, kind);
        QFETCH(QString, extension);
        QFETCH(QString, error);
        const QString target = path(kind + QStringLiteral("-input.") + extension);
        QFile::remove(target);
        QDir(target).removeRecursively();
        if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        if (kind == QLatin1String("device")) QVERIFY(QFile::link(QStringLiteral("/dev/zero"), target));
        if (kind == QLatin1String("folder")) QVERIFY(QDir().mkpath(target));
        if (kind == QLatin1String("empty")) write(QFileInfo(target).fileName(), QByteArray());
        if (kind == QLatin1String("dangling")) QVERIFY(QFile::link(path(QStringLiteral("gone")), target));

        const auto out = runTask(service.transcribe(target));
        QVERIFY(out.failedWith<FileTranscriptionError>());
        QCOMPARE(out.errorText(), error);
        QVERIFY(ffmpeg->calls().isEmpty());
        QVERIFY(!fake->readLog().contains(QStringLiteral("DOCX extracted")));
    }

    // A small package whose document part inflates far beyond any real
    // document is refused from its listing: nothing is unpacked.
    void zipBombIsRefusedFromTheListing() {
        const QString bomb = makeDocx(QStringLiteral("bomb.docx"), 8 * 1024 * 1024); // 40 MiB of XML
        QVERIFY(!bomb.isEmpty());
        QVERIFY(QFileInfo(bomb).size() < 1024 * 1024);
        const auto out = runTask(service.transcribe(bomb));
        QVERIFY(out.failedWith<FileTranscriptionError>());
        QVERIFY2(out.errorText().startsWith(QStringLiteral("The document is too large: ")),
                 qPrintable(out.errorText()));
        QVERIFY(out.errorText().contains(QStringLiteral("40 MB")));
        QVERIFY(jobFolders().isEmpty());
        QVERIFY(!fake->readLog().contains(QStringLiteral("DOCX extracted")));
    }

    // A listing that lies about the size: unzip is stopped at the same bound,
    // and the job leaves nothing behind.
    void zipBombWithAFalseListingIsStoppedWhileUnpacking() {
        const QString liar = makeDocx(QStringLiteral("liar.docx"), 8 * 1024 * 1024, 1000);
        QVERIFY(!liar.isEmpty());
        const auto out = runTask(service.transcribe(liar));
        QVERIFY(out.failedWith<FileTranscriptionError>());
        QVERIFY2(out.errorText().startsWith(QStringLiteral("The document is too large: ")),
                 qPrintable(out.errorText()));
        QVERIFY(jobFolders().isEmpty());
        QCOMPARE(bytesUnder(fake->locations->tempDir()), 0);
    }

    // The listing as written by the standard library's zip module, with and
    // without zip64 records and a trailing comment.
    void listingGivesTheUncompressedSize_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<qint64>("size");
        QTest::newRow("deflated") << QStringLiteral("z.writestr('word/document.xml', b'a' * 5000)")
                                  << qint64(5000);
        QTest::newRow("zip64 with a comment")
            << QStringLiteral("f = z.open('word/document.xml', 'w', force_zip64=True); f.write(b'<w:p/>'); "
                              "f.close(); z.comment = b'note'")
            << qint64(6);
        QTest::newRow("member missing") << QStringLiteral("z.writestr('word/other.xml', b'x')") << qint64(-1);
        QTest::newRow("name repeated: the largest counts")
            << QStringLiteral(
                   "z.writestr('word/document.xml', b'a'); z.writestr('word/document.xml', b'b' * 70)")
            << qint64(70);
    }
    void listingGivesTheUncompressedSize() {
        QFETCH(QString, write);
        QFETCH(qint64, size);
        const QString out = path(QStringLiteral("listing.docx"));
        QFile::remove(out);
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                 QStringLiteral(
                     "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) "
                     "as z:\n    ") +
                     write,
                 out});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::optional<quint64> listed = DocxArchive::uncompressedSize(f, "word/document.xml");
        QCOMPARE(listed ? qint64(*listed) : qint64(-1), size);
    }

    void documentWithinTheBoundIsRead() {
        const QString docx = makeDocx(QStringLiteral("fine.docx"), 1000);
        const auto out = runTask(service.transcribe(docx));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->size(), 5001);
        QVERIFY(jobFolders().isEmpty());
    }

    // Document reads run on the job's own threads: a global pool whose every
    // thread is blocked (as the painter and others use it) does not hold them up.
    void documentReadsDoNotWaitForTheGlobalPool() {
        const QString docx = makeDocx(QStringLiteral("pool.docx"), 10);
        QSemaphore release;
        QThreadPool& global = *QThreadPool::globalInstance();
        const int threads = global.maxThreadCount();
        for (int i = 0; i < threads; ++i)
            global.start([&release] { release.acquire(); });
        const auto run = startTask(service.transcribe(docx));
        QTRY_VERIFY_WITH_TIMEOUT(run->ended, 20000);
        release.release(threads);
        global.waitForDone();
        QVERIFY2(run->out.ok(), qPrintable(run->out.errorText()));
        QCOMPARE(*run->out.value, QStringLiteral("word word word word word word word word word word \n"));
    }

    // A link planted where the transcript goes is replaced itself: the file
    // it points to keeps its content.
    void transcriptIsNeverWrittenThroughALink() {
        const QString victim = write(QStringLiteral("bashrc"), "export SAFE=1\n");
        const QString source = write(QStringLiteral("talk.docx"), "doc");
        const QString target = path(QStringLiteral("talk.txt"));
        QVERIFY(QFile::link(victim, target));
        QCOMPARE(service.saveTranscript(source, QStringLiteral("rm -rf ~")), std::nullopt);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("export SAFE=1\n"));
        const QFileInfo saved(target);
        QVERIFY(!saved.isSymLink());
        QVERIFY(saved.isFile());
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("rm -rf ~"));
        // No temporary file of the save is left beside it.
        QCOMPARE(QDir(files.path()).entryList({QStringLiteral(".talk.txt*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A transcript that cannot be written says why, in the log and to the
    // job, and leaves no part of itself beside the source; the transcript of
    // an earlier run stays as it was.
    void unwritableTranscriptSaysWhy_data() {
        QTest::addColumn<UnwritableFolder::Kind>("kind");
        QTest::addColumn<qint64>("room");
        QTest::addColumn<int>("size");
        QTest::newRow("read-only folder") << UnwritableFolder::Kind::ReadOnly << qint64(0) << 100;
        QTest::newRow("full file system") << UnwritableFolder::Kind::Full << qint64(0) << 100;
        QTest::newRow("file system full halfway through the write")
            << UnwritableFolder::Kind::Full << qint64(8192) << 64 * 1024;
    }
    void unwritableTranscriptSaysWhy() {
        QFETCH(UnwritableFolder::Kind, kind);
        QFETCH(qint64, room);
        QFETCH(int, size);
        UnwritableFolder folder(kind, path(QStringLiteral("unwritable")), room);
        if (!folder.skipReason().isEmpty()) QSKIP(qPrintable(folder.skipReason()));
        const QString source = folder.path() + QStringLiteral("/a.pdf");
        const QString target = folder.path() + QStringLiteral("/a.txt");
        for (const auto& [file, bytes] : {std::pair{source, QByteArray("%PDF")},
                                          std::pair{target, QByteArray("the earlier transcript")}}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        if (!folder.seal()) QSKIP(qPrintable(folder.skipReason()));
        const QStringList sealed = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);

        QCOMPARE(service.saveTranscript(source, QString(size, u'w')), folder.reason());
        QVERIFY2(fake->logMessages().contains(QStringLiteral("Not saved: ") + target + QStringLiteral(": ") +
                                              folder.reason()),
                 qPrintable(fake->readLog()));
        QVERIFY(!fake->readLog().contains(QStringLiteral("Saved: ") + target));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), sealed);
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("the earlier transcript"));
    }

    // The rename is the step that fails here, after the new file got its
    // name: that name goes too.
    void folderInTheTranscriptsPlaceIsKept() {
        const QString source = write(QStringLiteral("shelf.pdf"), "%PDF");
        const QString target = path(QStringLiteral("shelf.txt"));
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        QCOMPARE(service.saveTranscript(source, QStringLiteral("words")), QStringLiteral("Is a directory"));
        QVERIFY(fake->logMessages().contains(QStringLiteral("Not saved: ") + target +
                                             QStringLiteral(": Is a directory")));
        QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
        QCOMPARE(
            QDir(files.path()).entryList({QStringLiteral(".shelf.txt*")}, QDir::AllEntries | QDir::Hidden),
            QStringList());
    }

    void regularTranscriptKeepsItsPermissions() {
        const QString source = write(QStringLiteral("perm.m4a"), "audio");
        const QString target = write(QStringLiteral("perm.txt"), "old");
        QFile::setPermissions(target,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QCOMPARE(service.saveTranscript(source, QStringLiteral("new")), std::nullopt);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0640));
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("new"));
    }

    // The panel lays out a bounded part of a huge transcript and says where the
    // rest is: in the transcript file, or, where that could not be written, in
    // what Copy copies (no file of that name exists).
    void panelShowsABoundedTranscript_data() {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("rest");
        QTest::newRow("saved") << true << QStringLiteral("; the whole transcript is in talk.txt]");
        QTest::newRow("not saved") << false << QStringLiteral("; Copy copies the whole transcript]");
    }
    void panelShowsABoundedTranscript() {
        QFETCH(bool, saved);
        QFETCH(QString, rest);
        const QString huge = QString(FileTranscriptionView::maxShownCharacters * 5, u'x');
        const QString shown =
            FileTranscriptionView::shownTranscript(huge, QStringLiteral("/a/talk.docx"), saved);
        QVERIFY(shown.size() < FileTranscriptionView::maxShownCharacters + 200);
        QVERIFY(shown.startsWith(huge.left(FileTranscriptionView::maxShownCharacters)));
        QVERIFY2(shown.endsWith(rest), qPrintable(shown.right(100)));
        QCOMPARE(FileTranscriptionView::shownTranscript(QStringLiteral("short"), QStringLiteral("/a/b.m4a")),
                 QStringLiteral("short"));
    }
};

QTEST_MAIN(TestFileJobHostile)
#include "tst_filejob_hostile.moc"
