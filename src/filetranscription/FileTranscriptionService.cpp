#include "filetranscription/FileTranscriptionService.h"

#include "base/Log.h"
#include "base/ModuleLoader.h"
#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "base/ProcessRunner.h"
#include "base/SystemError.h"
#include "base/Utf8.h"
#include "core/AppSettings.h"
#include "core/TranscriberService.h"
#include "filetranscription/DocxArchive.h"
#include "filetranscription/DocxXMLParser.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"
#include "platform/Endpoints.h"
#include "platform/Locations.h"
#include "platform/PdfText.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <QCoroFuture>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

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
        p->setMaxThreadCount(FileTranscriptionService::workerThreads);
        return p;
    }();
    return *pool;
}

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

// Opened without blocking and checked on the descriptor: a FIFO or a device
// would hang ffmpeg, unzip or the PDF reader for good, and a folder, an empty
// or unreadable file would end as a misleading program failure.
void requireReadableFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        throw FileTranscriptionError::unreadable(e == ENOENT   ? QStringLiteral("it does not exist")
                                                 : e == EACCES ? QStringLiteral("permission denied")
                                                               : QString::fromLocal8Bit(std::strerror(e)));
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statted) throw FileTranscriptionError::unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISDIR(st.st_mode)) throw FileTranscriptionError::unreadable(QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        throw FileTranscriptionError::unreadable(QStringLiteral("it is not a regular file"));
    if (st.st_size == 0) throw FileTranscriptionError::unreadable(QStringLiteral("it is empty"));
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

// Writes `bytes` at `target` through a new file renamed into place: a link at
// the target is replaced itself, never the file it points to.
bool replaceFile(const QString& target, const QByteArray& bytes) {
    const QFileInfo info(target);
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    struct stat old {};
    const QByteArray targetName = QFile::encodeName(target);
    // A regular file keeps its permissions; anything else becomes a plain text file.
    const bool wasFile = ::lstat(targetName.constData(), &old) == 0 && S_ISREG(old.st_mode);
    ::fchmod(file.handle(), wasFile ? (old.st_mode & 07777) : 0644);
    if (::rename(QFile::encodeName(file.fileName()).constData(), targetName.constData()) != 0) return false;
    file.setAutoRemove(false);
    return true;
}

// Reads on the job's pool: the compressed audio of a long recording is
// hundreds of megabytes.
QCoro::Task<QByteArray> readOffMainThread(QString path) {
    auto read = [path] { return readWhole(path); };
    auto outcome = co_await onWorker(std::move(read));
    co_return outcome.take();
}

qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not read %1: No such file").arg(info.fileName()));
    return info.size();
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
const PdfText& pdfText() {
    const PdfText* reader = ModuleLoader::create<PdfText>();
    if (!reader) throw SystemError(SystemError::Kind::File, QStringLiteral("PDF reading is not available"));
    return *reader;
}

const QString summaryPrompt =
    QStringLiteral("Summarize concisely. Same language. Key points, decisions, action items.");
const QString questionPrompt =
    QStringLiteral("Answer based on transcript. Precise. Same language as question.");

QString questionMessage(const QString& transcript, const QString& question) {
    return QStringLiteral("Transcript:\n") + transcript + QStringLiteral("\n\nQuestion: ") + question;
}

} // namespace

// The private folder of one job. Unless the job marks it finished (removed),
// it is kept for inspection until the next job starts.
class JobFolder {
  public:
    JobFolder(FileTranscriptionService& s, QString path) : service_(s), path_(std::move(path)) {}
    ~JobFolder() {
        if (!path_.isEmpty()) service_.keepUntilNextJob(path_);
    }
    const QString& path() const { return path_; }
    void release() { path_.clear(); }

  private:
    FileTranscriptionService& service_;
    QString path_;
};

FileTranscriptionService& FileTranscriptionService::shared() {
    static FileTranscriptionService instance;
    return instance;
}

const QStringList& FileTranscriptionService::documentExtensions() {
    static const QStringList list{QStringLiteral("pdf"), QStringLiteral("docx")};
    return list;
}

const QStringList& FileTranscriptionService::videoExtensions() {
    static const QStringList list{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                  QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm"),
                                  QStringLiteral("flv")};
    return list;
}

QString FileTranscriptionService::extensionOf(const QString& path) {
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString FileTranscriptionService::transcriptPath(const QString& sourcePath) {
    const qsizetype slash = sourcePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = sourcePath.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > slash ? sourcePath.left(dot) : sourcePath;
    return base + QStringLiteral(".txt");
}

QString FileTranscriptionService::temporaryBase() {
    return Platform::get<Locations>().tempDir();
}

bool FileTranscriptionService::removeTree(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
    bool ok = true;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        ok = removeTree(entry.filePath()) && ok;
    return QDir().rmdir(path) && ok;
}

QString FileTranscriptionService::makeFolder(const QString& prefix) {
    QDir().mkpath(temporaryBase());
    QTemporaryDir dir(temporaryBase() + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
    if (!dir.isValid())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not create a temporary folder: ") + dir.errorString());
    dir.setAutoRemove(false);
    return dir.path();
}

void FileTranscriptionService::keepUntilNextJob(const QString& folder) {
    QMutexLocker lock(&mutex_);
    leftovers_.append(folder);
}

void FileTranscriptionService::removeLeftovers() {
    QStringList folders;
    {
        QMutexLocker lock(&mutex_);
        folders.swap(leftovers_);
    }
    for (const QString& f : folders)
        removeTree(f);
}

void FileTranscriptionService::cleanup(const QString& jobDir) {
    removeTree(jobDir);
    removeLeftovers();
}

QCoro::Task<QString> FileTranscriptionService::transcribe(QString filePath) {
    Log::write(QStringLiteral("FileTranscription: ") + filePath);
    // A relative path would be read against our working folder, and one that
    // starts with "-" would be taken for an option by ffmpeg or unzip.
    if (!filePath.startsWith(u'/')) throw FileTranscriptionError::invalidPath(filePath);
    requireReadableFile(filePath);

    const QString ext = extensionOf(filePath);
    if (documentExtensions().contains(ext)) {
        auto result = co_await extractText(filePath, ext);
        co_return result;
    }

    removeLeftovers();
    JobFolder job(*this, makeFolder(QStringLiteral("brindlewave")));

    const QString compressed = co_await extractAndCompress(filePath, job.path());
    // Only the one-request upload needs the bytes; the local run and the
    // pieces read the file themselves.
    const qint64 size = sizeOf(compressed);
    Log::write(QStringLiteral("Compressed: %1KB").arg(size / 1024));

    QString transcript;
    if (AppSettings::shared().sttProvider() == QLatin1String("local")) {
        transcript = co_await transcribeLocal(compressed);
    } else {
        const QString key = AppSettings::shared().groqApiKey();
        if (key.isEmpty())
            throw FileTranscriptionError::noApiKey(QStringLiteral("Set Groq API key in Settings"));
        if (size > maxChunkSize) {
            transcript = co_await transcribeGroqChunked(compressed, key, job.path());
        } else {
            QByteArray data = co_await readOffMainThread(compressed);
            transcript = co_await transcribeGroq(std::move(data), QStringLiteral("audio.mp3"), key);
        }
    }
    cleanup(job.path());
    job.release();
    co_return transcript;
}

QCoro::Task<QString> FileTranscriptionService::extractAndCompress(QString filePath, QString jobDir) {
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

QCoro::Task<QStringList> FileTranscriptionService::splitAudio(QString inputPath, QString jobDir) {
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

QCoro::Task<QString> FileTranscriptionService::transcribeGroqChunked(QString inputPath, QString apiKey,
                                                                     QString jobDir) {
    const QStringList pieces = co_await splitAudio(inputPath, jobDir);
    Log::write(QStringLiteral("Split into %1 chunks").arg(pieces.size()));
    QString transcript;
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        Log::write(QStringLiteral("Chunk %1/%2...").arg(p + 1).arg(pieces.size()));
        QByteArray piece = co_await readOffMainThread(pieces[p]);
        const QString answer =
            co_await transcribeGroq(std::move(piece), QStringLiteral("chunk_%1.mp3").arg(p), apiKey);
        transcript = transcript.isEmpty() ? answer : transcript + QLatin1Char(' ') + answer;
    }
    co_return transcript;
}

QCoro::Task<QString> FileTranscriptionService::transcribeGroq(QByteArray data, QString fileName,
                                                              QString apiKey) {
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QList<QByteArray> parts =
        TranscriberService::multipartParts(boundary, data, fileName.toUtf8(), "audio/mpeg", std::nullopt);
    data = QByteArray();
    const HttpReply reply =
        co_await PeerRequests::groqTranscription(apiKey.toUtf8(), boundary, std::move(parts), 120s);
    if (reply.status == 200) co_return PeerFormats::groqText(reply.body);
    throw FileTranscriptionError::apiError(Utf8::decode(reply.body).value_or(QStringLiteral("Unknown")));
}

QCoro::Task<QString> FileTranscriptionService::transcribeLocal(QString audioPath) {
    Log::write(QStringLiteral("Local transcription: ") + audioPath);
    // The app's own environment holds the engine when the installer ran; a
    // system interpreter may have it installed by the user.
    QString python;
    const QStringList candidates =
        QStringList{LocalSetupService::shared().venvPythonPath()} + Endpoints::get().pythonCandidates;
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            python = candidate;
            break;
        }
    }
    if (python.isEmpty())
        throw FileTranscriptionError::noApiKey(QStringLiteral("Python not found for local transcription"));

    const QStringList args{QStringLiteral("-c"), LocalSpeechProfile::transcribeScript(std::nullopt),
                           audioPath};
    const ProcessResult r = co_await runProgram(python, args, ProcessSpec::Output::StdoutOnly);
    const QString text = Utf8::decode(r.standardOutput).value_or(QString()).trimmed();
    Log::write(QStringLiteral("Local transcription done: ") + text.left(100) + QStringLiteral("..."));
    // A run that failed and said nothing is a failure, not an empty transcript.
    if (text.isEmpty() && (r.crashed || r.timedOut || r.exitCode != 0)) {
        const QString engine = LocalSpeechProfile::engineName();
        throw FileTranscriptionError::localFailed(
            r.crashed ? engine + QStringLiteral(" crashed")
                      : QStringLiteral("%1 failed (exit %2)").arg(engine).arg(r.exitCode));
    }
    co_return text;
}

void FileTranscriptionService::saveTranscript(const QString& filePath, const QString& transcript) {
    const QString target = transcriptPath(filePath);
    const QFileInfo source(filePath), targetInfo(target);
    const bool sameFile = source.absoluteFilePath() == targetInfo.absoluteFilePath() ||
                          (targetInfo.exists() && source.exists() &&
                           source.canonicalFilePath() == targetInfo.canonicalFilePath());
    if (sameFile) {
        // A .txt source would be replaced by its own transcript.
        Log::write(QStringLiteral("Not saved: the transcript would replace its source ") + target);
        return;
    }
    if (targetInfo.isSymLink())
        Log::write(QStringLiteral("Replacing the link at ") + target +
                   QStringLiteral(" with the transcript"));
    replaceFile(target, transcript.toUtf8());
    Log::write(QStringLiteral("Saved: ") + target);
}

// --- Documents ---

QCoro::Task<QString> FileTranscriptionService::extractText(QString filePath, QString ext) {
    if (ext == QLatin1String("pdf")) {
        auto result = co_await extractPDFText(filePath);
        co_return result;
    }
    auto result = co_await extractDocxText(filePath);
    co_return result;
}

QCoro::Task<QString> FileTranscriptionService::extractPDFText(QString filePath) {
    struct Pages {
        QString text;
        int count = 0;
    };
    auto read = [filePath]() {
        PdfText::Opened opened = pdfText().open(filePath);
        if (!opened.document) throw FileTranscriptionError::unsupportedFormat();
        Pages out;
        out.count = opened.document->pageCount();
        for (int i = 0; i < out.count; ++i) {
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

QCoro::Task<QString> FileTranscriptionService::extractDocxText(QString filePath) {
    removeLeftovers();
    JobFolder job(*this, makeFolder(QStringLiteral("brindlewave-docx")));
    const QString unpack = job.path() + QStringLiteral("/docx_extract");
    if (!QDir().mkpath(unpack))
        throw SystemError(SystemError::Kind::File, QStringLiteral("Could not create the folder ") + unpack);

    // unzip reads "*", "?" and "[" in the archive name as a pattern and may
    // open another file that matches it: such a name is handed over through a
    // link of a plain name in the job folder.
    QString archive = filePath;
    if (filePath.contains(QLatin1Char('*')) || filePath.contains(QLatin1Char('?')) ||
        filePath.contains(QLatin1Char('['))) {
        archive = job.path() + QStringLiteral("/source.docx");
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
            if (size && *size > quint64(maxDocumentPartSize)) {
                removeTree(job.path());
                job.release();
                throw FileTranscriptionError::tooLarge(
                    QStringLiteral("its text part would unpack to %1 (at most %2 are read)")
                        .arg(megabytes(qint64(std::min<quint64>(*size, quint64(1) << 62))),
                             megabytes(maxDocumentPartSize)));
            }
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
    if (memberInfo.size() > maxDocumentPartSize) {
        removeTree(job.path());
        job.release();
        throw FileTranscriptionError::tooLarge(
            QStringLiteral("its text part unpacks to more than %1").arg(megabytes(maxDocumentPartSize)));
    }

    auto scan = [member]() {
        DocxXMLParser parser;
        parser.parse(readWhole(member));
        return parser.text();
    };
    auto outcome = co_await onWorker(std::move(scan));
    const QString text = outcome.take();
    removeTree(job.path());
    job.release();
    Log::write(QStringLiteral("DOCX extracted: %1 chars").arg(text.size()));
    if (text.trimmed().isEmpty())
        throw FileTranscriptionError::apiError(QStringLiteral("DOCX contains no text"));
    co_return text;
}

// --- Summary and questions ---

QCoro::Task<QString> FileTranscriptionService::summarize(QString transcript) {
    QString answer;
    if (AppSettings::shared().polishProvider() == QLatin1String("ollama"))
        answer = co_await summarizeOllama(std::move(transcript));
    else
        answer = co_await summarizeClaude(std::move(transcript));
    co_return answer;
}

QCoro::Task<QString> FileTranscriptionService::askQuestion(QString transcript, QString question) {
    QString answer;
    if (AppSettings::shared().polishProvider() == QLatin1String("ollama"))
        answer = co_await askOllama(std::move(transcript), std::move(question));
    else
        answer = co_await askClaude(std::move(transcript), std::move(question));
    co_return answer;
}

QCoro::Task<QString> FileTranscriptionService::summarizeClaude(QString transcript) {
    if (AppSettings::shared().anthropicApiKey().isEmpty()) co_return QString();
    const std::optional<QString> answer = co_await askClaudeModel(summaryPrompt, transcript);
    co_return answer.value_or(QString());
}

QCoro::Task<QString> FileTranscriptionService::askClaude(QString transcript, QString question) {
    if (AppSettings::shared().anthropicApiKey().isEmpty()) co_return QStringLiteral("No API key");
    const std::optional<QString> answer =
        co_await askClaudeModel(questionPrompt, questionMessage(transcript, question));
    co_return answer.value_or(QStringLiteral("Parse error"));
}

QCoro::Task<QString> FileTranscriptionService::summarizeOllama(QString transcript) {
    const std::optional<QString> answer = co_await askOllamaModel(summaryPrompt, transcript);
    co_return answer.value_or(QString());
}

QCoro::Task<QString> FileTranscriptionService::askOllama(QString transcript, QString question) {
    const std::optional<QString> answer =
        co_await askOllamaModel(questionPrompt, questionMessage(transcript, question));
    co_return answer.value_or(QStringLiteral("Parse error"));
}

QCoro::Task<std::optional<QString>> FileTranscriptionService::askClaudeModel(QString system, QString user) {
    const QJsonObject body{
        {QStringLiteral("model"), AppSettings::shared().searchModel()},
        {QStringLiteral("max_tokens"), 2048},
        {QStringLiteral("system"), system},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), user}}}},
    };
    const HttpReply reply =
        co_await PeerRequests::anthropicMessages(AppSettings::shared().anthropicApiKey().toUtf8(), body, 30s);

    const std::optional<QString> answer = PeerFormats::anthropicTextBlock(PeerFormats::parseJson(reply.body));
    if (!answer) co_return std::nullopt;
    co_return answer->trimmed();
}

QCoro::Task<std::optional<QString>> FileTranscriptionService::askOllamaModel(QString system, QString user) {
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("qwen2.5:3b")},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), system}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), user}}}},
        {QStringLiteral("stream"), false},
    };
    const HttpReply reply = co_await PeerRequests::ollamaChat(body, 60s);

    const std::optional<QString> answer =
        PeerFormats::ollamaMessageContent(PeerFormats::parseJson(reply.body));
    if (!answer) co_return std::nullopt;
    co_return answer->trimmed();
}
