#include "filetranscription/FileTextExtraction.h"

#include "base/Log.h"
#include "base/ModuleLoader.h"
#include "base/ProcessRunner.h"
#include "base/SystemError.h"
#include "base/Utf8.h"
#include "filetranscription/DocxArchive.h"
#include "filetranscription/DocxXMLParser.h"
#include "filetranscription/FileTranscriptionError.h"
#include "platform/Endpoints.h"
#include "platform/PdfText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <atomic>
#include <cmath>

namespace FileTextExtraction {

namespace {

// The value of blocking work, or the exception it ended with.
template <class T> struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

// The file job's own threads: a document read that blocks or takes long
// holds one of these, never a thread of Qt's global pool (which the painter
// and everything else share). Made once and never destroyed, so quitting
// never waits for a read still under way.
QThreadPool& workerPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(workerThreads);
        return p;
    }();
    return *pool;
}

// Set at quit: a PDF read goes no further than the page it is on.
std::atomic<bool> stopping{false};

// Runs blocking work (PDF layout, XML scan, large reads) on the job's pool
// so the main thread stays free. The future itself never holds an exception:
// the caller rethrows it from take(), outside the await.
template <class F> auto onWorker(F work) -> QFuture<WorkerOutcome<decltype(work())>> {
    using Outcome = WorkerOutcome<decltype(work())>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    workerPool().start([promise, work = std::move(work)]() mutable {
        Outcome out;
        try {
            out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        promise->addResult(std::move(out));
        promise->finish();
    });
    return future;
}

QByteArray readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SystemError(
            SystemError::Kind::File,
            QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw SystemError(
            SystemError::Kind::File,
            QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    return data;
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

void requireStarted(const ProcessResult& r, const QString& program) {
    if (!r.started) {
        const QString why = r.error.isEmpty() ? QStringLiteral("could not be started") : r.error;
        throw SystemError(SystemError::Kind::Process, program + QStringLiteral(": ") + why);
    }
}

QCoro::Task<ProcessResult> runProgram(QString program, QStringList arguments, ProcessSpec::Output output) {
    ProcessSpec spec;
    spec.program = program;
    spec.arguments = std::move(arguments);
    spec.output = output;
    ProcessResult r = co_await ProcessRunner::run(std::move(spec));
    requireStarted(r, program);
    co_return r;
}

// The PDF reader, its module loaded at the first call; a missing module
// ends the job with a clear error.
const PdfText& pdfReader() {
    const PdfText* reader = ModuleLoader::create<PdfText>();
    if (!reader) throw SystemError(SystemError::Kind::File, QStringLiteral("PDF reading is not available"));
    return *reader;
}

} // namespace

const QStringList& videoExtensions() {
    static const QStringList list{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                  QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm"),
                                  QStringLiteral("flv")};
    return list;
}

QString extensionOf(const QString& path) {
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Reads on the job's pool: the compressed audio of a long recording is
// hundreds of megabytes.
QCoro::Task<QByteArray> readOffMainThread(QString path) {
    auto read = [path] { return readWhole(path); };
    auto outcome = co_await onWorker(std::move(read));
    co_return outcome.take();
}

QCoro::Task<QString> compress(QString filePath, QString jobDir) {
    const bool video = videoExtensions().contains(extensionOf(filePath));
    const QString output = jobDir + QStringLiteral("/compressed.mp3");
    QFile::remove(output);
    QStringList args{QStringLiteral("-i"), filePath};
    if (video) args << QStringLiteral("-vn");
    args << QStringLiteral("-ac") << QStringLiteral("1") << QStringLiteral("-ar") << QStringLiteral("16000")
         << QStringLiteral("-b:a") << QStringLiteral("48k") << QStringLiteral("-y") << output;
    const ProcessResult r = co_await runProgram(Endpoints::get().ffmpeg, args, ProcessSpec::Output::Discard);
    if (r.crashed || r.timedOut || r.exitCode != 0) throw FileTranscriptionError::ffmpegFailed();
    co_return output;
}

QCoro::Task<QStringList> split(QString inputPath, QString jobDir) {
    const QStringList probeArgs{QStringLiteral("-v"),
                                QStringLiteral("quiet"),
                                QStringLiteral("-show_entries"),
                                QStringLiteral("format=duration"),
                                QStringLiteral("-of"),
                                QStringLiteral("csv=p=0"),
                                inputPath};
    const ProcessResult probe =
        co_await runProgram(Endpoints::get().ffprobe, probeArgs, ProcessSpec::Output::StdoutOnly);
    bool ok = false;
    const double duration = Utf8::decode(probe.standardOutput).value_or(QString()).trimmed().toDouble(&ok);
    // Without a duration the audio cannot be cut; going on would give an empty
    // transcript that replaces a good one on disk.
    if (!ok || !std::isfinite(duration) || duration <= 0) throw FileTranscriptionError::durationUnreadable();

    const auto count = static_cast<qint64>(std::ceil(duration / chunkSeconds));
    QStringList pieces;
    for (qint64 n = 0; n < count; ++n) {
        const QString piece = jobDir + QStringLiteral("/chunk_%1.mp3").arg(n);
        const QStringList cutArgs{QStringLiteral("-i"),  inputPath,
                                  QStringLiteral("-ss"), QString::number(n * chunkSeconds),
                                  QStringLiteral("-t"),  QString::number(chunkSeconds),
                                  QStringLiteral("-c"),  QStringLiteral("copy"),
                                  QStringLiteral("-y"),  piece};
        co_await runProgram(Endpoints::get().ffmpeg, cutArgs, ProcessSpec::Output::Discard);
        if (QFileInfo::exists(piece)) pieces.append(piece);
    }
    if (pieces.isEmpty()) throw FileTranscriptionError::ffmpegFailed();
    co_return pieces;
}

QCoro::Task<QString> pdfText(QString filePath) {
    struct Pages {
        QString text;
        int count = 0;
    };
    auto read = [filePath]() {
        PdfText::Opened opened = pdfReader().open(filePath);
        if (!opened.document) throw FileTranscriptionError::unsupportedFormat();
        Pages out;
        out.count = opened.document->pageCount();
        for (int i = 0; i < out.count; ++i) {
            if (stopping.load(std::memory_order_relaxed))
                throw SystemError(SystemError::Kind::File, QStringLiteral("The PDF read was stopped"));
            const PdfDocument::Page page = opened.document->page(i);
            if (page.outcome == PdfDocument::Page::Outcome::Missing) continue;
            if (page.outcome == PdfDocument::Page::Outcome::Failed)
                throw FileTranscriptionError::unsupportedFormat();
            out.text += page.text;
            out.text += QLatin1Char('\n');
        }
        return out;
    };
    auto outcome = co_await onWorker(std::move(read));
    const Pages pdf = outcome.take();
    Log::write(QStringLiteral("PDF extracted: %1 chars, %2 pages").arg(pdf.text.size()).arg(pdf.count));
    if (pdf.text.trimmed().isEmpty())
        throw FileTranscriptionError::apiError(
            QStringLiteral("PDF contains no extractable text (scanned/image-only PDF)"));
    co_return pdf.text;
}

QCoro::Task<QString> docxText(QString filePath, QString jobDir) {
    const QString unpack = jobDir + QStringLiteral("/docx_extract");
    if (!QDir().mkpath(unpack))
        throw SystemError(SystemError::Kind::File, QStringLiteral("Could not create the folder ") + unpack);

    // unzip reads "*", "?" and "[" in the archive name as a pattern and may
    // open another file that matches it: such a name is handed over through a
    // link of a plain name in the job folder.
    QString archive = filePath;
    if (filePath.contains(QLatin1Char('*')) || filePath.contains(QLatin1Char('?')) ||
        filePath.contains(QLatin1Char('['))) {
        archive = jobDir + QStringLiteral("/source.docx");
        if (!QFile::link(filePath, archive))
            throw SystemError(SystemError::Kind::File, QStringLiteral("Could not link ") + filePath);
    }
    // Only the document part is unpacked, and only when the archive's listing
    // gives it a size within bounds: a small package can inflate to gigabytes.
    const QString memberName = QStringLiteral("word/document.xml");
    {
        QFile package(filePath);
        if (package.open(QIODevice::ReadOnly)) {
            const std::optional<quint64> size = DocxArchive::uncompressedSize(package, memberName.toUtf8());
            if (size && *size > quint64(maxDocumentPartSize))
                throw FileTranscriptionError::tooLarge(
                    QStringLiteral("its text part would unpack to %1 (at most %2 are read)")
                        .arg(megabytes(qint64(std::min<quint64>(*size, quint64(1) << 62))),
                             megabytes(maxDocumentPartSize)));
        }
    }
    ProcessSpec unzipSpec;
    unzipSpec.program = Endpoints::get().unzip;
    unzipSpec.arguments = {QStringLiteral("-o"), archive, QStringLiteral("-d"), unpack, memberName};
    unzipSpec.output = ProcessSpec::Output::Discard;
    // A listing that lies about the size is stopped at the same bound.
    unzipSpec.maxFileSize = maxDocumentPartSize + 1;
    const ProcessResult unzipped = co_await ProcessRunner::run(std::move(unzipSpec));
    requireStarted(unzipped, Endpoints::get().unzip);

    // Only a plain file inside the unpack folder counts: a package can carry
    // symbolic links that would make us read any file of the user.
    const QString member = unpack + QStringLiteral("/word/document.xml");
    const QFileInfo memberInfo(member);
    const QString root = QFileInfo(unpack).canonicalFilePath() + QLatin1Char('/');
    if (!memberInfo.exists() || memberInfo.isSymLink() || !memberInfo.isFile() ||
        !memberInfo.canonicalFilePath().startsWith(root))
        throw FileTranscriptionError::unsupportedFormat();
    if (memberInfo.size() > maxDocumentPartSize)
        throw FileTranscriptionError::tooLarge(
            QStringLiteral("its text part unpacks to more than %1").arg(megabytes(maxDocumentPartSize)));

    auto scan = [member]() {
        DocxXMLParser parser;
        parser.parse(readWhole(member));
        return parser.text();
    };
    auto outcome = co_await onWorker(std::move(scan));
    co_return outcome.take();
}

bool stopReads(std::chrono::milliseconds limit) {
    stopping = true;
    return workerPool().waitForDone(int(limit.count()));
}

} // namespace FileTextExtraction
