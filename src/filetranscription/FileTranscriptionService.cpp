#include "filetranscription/FileTranscriptionService.h"

#include "base/FileTree.h"
#include "base/Log.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "engines/EngineError.h"
#include "engines/Providers.h"
#include "filetranscription/FileTextExtraction.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Writes `bytes` at `target` through a new file renamed into place: a link at
// the target is replaced itself, never the file it points to. Gives the reason
// of the step that failed; the new file is then removed, so nothing
// half-written stays beside the target.
std::optional<QString> replaceFile(const QString& target, const QByteArray& bytes) {
    const QFileInfo info(target);
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!file.open()) return file.errorString();
    const auto lastError = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    // Written on the descriptor: a write cut short by a full disk keeps its errno.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.handle(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lastError();
        done += n;
    }
    if (::fsync(file.handle()) != 0) return lastError();
    struct stat old {};
    const QByteArray targetName = QFile::encodeName(target);
    // A regular file keeps its permissions; anything else becomes a plain text file.
    const bool wasFile = ::lstat(targetName.constData(), &old) == 0 && S_ISREG(old.st_mode);
    ::fchmod(file.handle(), wasFile ? (old.st_mode & 07777) : 0644);
    if (::rename(QFile::encodeName(file.fileName()).constData(), targetName.constData()) != 0)
        return lastError();
    file.setAutoRemove(false);
    return std::nullopt;
}

qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not read %1: No such file").arg(info.fileName()));
    return info.size();
}

// The job folders' names: a launch knows the folders earlier runs left by them.
const QString mediaFolderPrefix = QStringLiteral("brindlewave-media-");
const QString docxFolderPrefix = QStringLiteral("brindlewave-docx-");

const QString summaryPrompt =
    QStringLiteral("Summarize concisely. Same language. Key points, decisions, action items.");
const QString questionPrompt =
    QStringLiteral("Answer based on transcript. Precise. Same language as question.");

QString questionMessage(const QString& transcript, const QString& question) {
    return QStringLiteral("Transcript:\n") + transcript + QStringLiteral("\n\nQuestion: ") + question;
}

// How the summary and the questions use the cloud model and the local one.
struct TextUse {
    QString model;
    std::optional<int> maxTokens;
    HttpTimeouts timeouts;
};

} // namespace

// The private folder of one job. Unless the job removes it, it is kept for
// inspection until the next job starts.
class JobFolder {
  public:
    JobFolder(FileTranscriptionService& s, FileTranscriptionService::HeldFolder folder)
        : service_(s), folder_(std::move(folder)) {}
    ~JobFolder() {
        if (!folder_.path.isEmpty()) service_.keepUntilNextJob(std::move(folder_));
    }
    const QString& path() const { return folder_.path; }
    void remove() { FileTranscriptionService::removeHeld(std::exchange(folder_, {})); }

  private:
    FileTranscriptionService& service_;
    FileTranscriptionService::HeldFolder folder_;
};

FileTranscriptionService& FileTranscriptionService::shared() {
    static FileTranscriptionService instance;
    return instance;
}

const QStringList& FileTranscriptionService::documentExtensions() {
    static const QStringList list{QStringLiteral("pdf"), QStringLiteral("docx")};
    return list;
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

FileTranscriptionService::HeldFolder FileTranscriptionService::makeFolder(const QString& prefix) {
    QDir().mkpath(temporaryBase());
    // A launch that cleans up may take a folder made by another process of the
    // app in the moment before it is held; the folder is then made anew.
    QString failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTemporaryDir dir(temporaryBase() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
        if (!dir.isValid()) {
            failure = dir.errorString();
            break;
        }
        const int fd = ::open(QFile::encodeName(dir.path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (FileTree::holdIfPresent(fd)) {
            dir.setAutoRemove(false);
            return {dir.path(), fd};
        }
        // Not held: `dir` removes it, where it is still there.
        failure =
            fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("removed as it was made");
        if (fd >= 0) ::close(fd);
    }
    throw SystemError(SystemError::Kind::File,
                      QStringLiteral("Could not create a temporary folder: ") + failure);
}

void FileTranscriptionService::keepUntilNextJob(HeldFolder folder) {
    QMutexLocker lock(&mutex_);
    leftovers_.append(std::move(folder));
}

void FileTranscriptionService::removeHeld(HeldFolder folder) {
    if (!folder.path.isEmpty()) FileTree::remove(folder.path);
    if (folder.lock >= 0) ::close(folder.lock);
}

void FileTranscriptionService::removeLeftovers() {
    QList<HeldFolder> folders;
    {
        QMutexLocker lock(&mutex_);
        folders.swap(leftovers_);
    }
    for (HeldFolder& f : folders)
        removeHeld(std::move(f));
}

void FileTranscriptionService::cleanup(JobFolder& job) {
    job.remove();
    removeLeftovers();
}

int FileTranscriptionService::removeFoldersOfEarlierRuns() {
    // Only the names QTemporaryDir gives them: a folder of the user's own that
    // begins alike ("brindlewave-docx-my-keep") stays.
    return int(FileTree::removeUnheld(temporaryBase(), FileTree::Kind::Folder, [](QStringView name) {
                   return FileTree::isTemporaryName(name, mediaFolderPrefix) ||
                          FileTree::isTemporaryName(name, docxFolderPrefix);
               }).size());
}

QCoro::Task<QString> FileTranscriptionService::transcribe(QString filePath) {
    started_.write(filePath, Platform::get<Clock>().now());
    // A relative path would be read against our working folder, and one that
    // starts with "-" would be taken for an option by ffmpeg or unzip.
    if (!filePath.startsWith(u'/')) throw FileTranscriptionError::invalidPath(filePath);
    requireReadableFile(filePath);

    const QString ext = FileTextExtraction::extensionOf(filePath);
    if (documentExtensions().contains(ext)) {
        auto result = co_await extractText(filePath, ext);
        co_return result;
    }

    removeLeftovers();
    JobFolder job(*this, makeFolder(mediaFolderPrefix));

    const QString compressed = co_await FileTextExtraction::compress(filePath, job.path());
    // Only the one-request upload needs the bytes; the local run and the
    // pieces read the file themselves.
    const qint64 size = sizeOf(compressed);
    Log::write(QStringLiteral("Compressed: %1KB").arg(size / 1024));

    const Provider& provider = AppSettings::shared().speechProvider();
    const std::unique_ptr<SpeechToText> engine = speechEngine(provider, compressed);
    QString transcript;
    if (provider.runsInterpreter) {
        transcript = co_await transcribeLocal(*engine, compressed);
    } else if (size > maxChunkSize) {
        transcript = co_await transcribeChunked(*engine, compressed, job.path());
    } else {
        QByteArray data = co_await FileTextExtraction::readOffMainThread(compressed);
        transcript = co_await transcribeUpload(*engine, std::move(data), QStringLiteral("audio.mp3"));
    }
    cleanup(job);
    co_return transcript;
}

std::unique_ptr<SpeechToText> FileTranscriptionService::speechEngine(const Provider& provider,
                                                                     const QString& audioPath) {
    EngineSetup setup =
        provider.setup(AppSettings::shared().keyOf(provider).toUtf8(), {groqTimeout, groqTimeLimit});
    if (provider.needsKey() && setup.key.isEmpty())
        throw FileTranscriptionError::noApiKey(QStringLiteral("Set Groq API key in Settings"));
    if (provider.runsInterpreter) {
        Log::write(QStringLiteral("Local transcription: ") + audioPath);
        // The app's own environment holds the engine when the installer ran; a
        // system interpreter may have it installed by the user.
        const QStringList candidates = QStringList{setup.address} + Endpoints::get().pythonCandidates;
        setup.address.clear();
        for (const QString& candidate : candidates) {
            if (QFileInfo::exists(candidate)) {
                setup.address = candidate;
                break;
            }
        }
        if (setup.address.isEmpty())
            throw FileTranscriptionError::noApiKey(
                QStringLiteral("Python not found for local transcription"));
    }
    return provider.speechToText(setup);
}

QCoro::Task<QString> FileTranscriptionService::transcribeChunked(SpeechToText& engine, QString inputPath,
                                                                 QString jobDir) {
    const QStringList pieces = co_await FileTextExtraction::split(inputPath, jobDir);
    Log::write(QStringLiteral("Split into %1 chunks").arg(pieces.size()));
    QString transcript;
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        Log::write(QStringLiteral("Chunk %1/%2...").arg(p + 1).arg(pieces.size()));
        QByteArray piece = co_await FileTextExtraction::readOffMainThread(pieces[p]);
        const QString answer =
            co_await transcribeUpload(engine, std::move(piece), QStringLiteral("chunk_%1.mp3").arg(p));
        transcript = transcript.isEmpty() ? answer : transcript + QLatin1Char(' ') + answer;
    }
    co_return transcript;
}

QCoro::Task<QString> FileTranscriptionService::transcribeUpload(SpeechToText& engine, QByteArray data,
                                                                QString fileName) {
    try {
        SpeechAudio audio{std::move(data), fileName.toUtf8(), "audio/mpeg"};
        co_return co_await engine.transcribe(std::move(audio), std::nullopt);
    } catch (const EngineError& e) {
        throw FileTranscriptionError::apiError(e.bodyText().value_or(QStringLiteral("Unknown")));
    }
}

QCoro::Task<QString> FileTranscriptionService::transcribeLocal(SpeechToText& engine, QString audioPath) {
    QString text;
    try {
        text = co_await engine.transcribeFile(audioPath, std::nullopt);
    } catch (const EngineError& e) {
        // A run that failed and said nothing is a failure, not an empty transcript.
        if (e.kind() == EngineError::Kind::NotStarted)
            throw SystemError(SystemError::Kind::Process, e.errorDescription());
        Log::write(QStringLiteral("Local transcription done: ..."));
        throw FileTranscriptionError::localFailed(e.errorDescription());
    }
    Log::write(QStringLiteral("Local transcription done: ") + text.left(100) + QStringLiteral("..."));
    co_return text;
}

std::optional<QString> FileTranscriptionService::saveTranscript(const QString& filePath,
                                                                const QString& transcript) {
    const QString target = transcriptPath(filePath);
    const QFileInfo source(filePath), targetInfo(target);
    const bool sameFile = source.absoluteFilePath() == targetInfo.absoluteFilePath() ||
                          (targetInfo.exists() && source.exists() &&
                           source.canonicalFilePath() == targetInfo.canonicalFilePath());
    if (sameFile) {
        // A .txt source would be replaced by its own transcript.
        Log::write(QStringLiteral("Not saved: the transcript would replace its source ") + target);
        return QStringLiteral("it would replace its source");
    }
    if (targetInfo.isSymLink())
        Log::write(QStringLiteral("Replacing the link at ") + target +
                   QStringLiteral(" with the transcript"));
    const std::optional<QString> failed = replaceFile(target, transcript.toUtf8());
    if (failed) {
        Log::write(QStringLiteral("Not saved: ") + target + QStringLiteral(": ") + *failed);
        return failed;
    }
    Log::write(QStringLiteral("Saved: ") + target);
    return std::nullopt;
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
    auto text = co_await FileTextExtraction::pdfText(std::move(filePath));
    co_return text;
}

QCoro::Task<QString> FileTranscriptionService::extractDocxText(QString filePath) {
    removeLeftovers();
    JobFolder job(*this, makeFolder(docxFolderPrefix));
    QString text;
    try {
        text = co_await FileTextExtraction::docxText(filePath, job.path());
    } catch (const FileTranscriptionError& e) {
        // A package too large to read leaves nothing worth inspecting.
        if (e.kind() == FileTranscriptionError::Kind::TooLarge) job.remove();
        throw;
    }
    job.remove();
    Log::write(QStringLiteral("DOCX extracted: %1 chars").arg(text.size()));
    if (text.trimmed().isEmpty())
        throw FileTranscriptionError::apiError(QStringLiteral("DOCX contains no text"));
    co_return text;
}

// --- Summary and questions ---

QCoro::Task<QString> FileTranscriptionService::summarize(QString transcript) {
    const std::optional<QString> answer = co_await askModel(summaryPrompt, transcript, QString());
    co_return answer.value_or(QString());
}

QCoro::Task<QString> FileTranscriptionService::askQuestion(QString transcript, QString question) {
    const std::optional<QString> answer = co_await askModel(
        questionPrompt, questionMessage(transcript, question), QStringLiteral("No API key"));
    co_return answer.value_or(QStringLiteral("Parse error"));
}

QCoro::Task<std::optional<QString>> FileTranscriptionService::askModel(QString system, QString user,
                                                                       QString withoutKey) {
    const Provider& provider = AppSettings::shared().polishingProvider();
    const QByteArray key = AppSettings::shared().keyOf(provider).toUtf8();
    if (provider.needsKey() && key.isEmpty()) co_return withoutKey;
    // The cloud model is the one the settings name for answers, with room for a long summary.
    const PerPlace<TextUse> uses{
        {AppSettings::shared().searchModel(), 2048, {anthropicTimeout, anthropicTimeLimit}},
        {provider.defaultModel, std::nullopt, {ollamaTimeout, ollamaTimeLimit}}};
    const TextUse& use = uses.of(provider);
    EngineSetup setup = provider.setup(key, use.timeouts);
    setup.model = use.model;
    const std::unique_ptr<TextGeneration> engine = provider.textGeneration(setup);
    TextRequest request{system, {{QStringLiteral("user"), user}}, use.maxTokens, std::nullopt};
    const TextReply reply = co_await engine->generate(std::move(request));
    const std::optional<QString> answer = engine->read(reply.body).text;
    if (!answer) co_return std::nullopt;
    co_return answer->trimmed();
}
