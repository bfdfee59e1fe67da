#include "localsetup/LocalSetupService.h"

#include "localsetup/FolderSwap.h"
#include "localsetup/LocalSpeechProfile.h"

#include "base/FileTree.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "base/SystemError.h"
#include "base/Utf8.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

using namespace std::chrono_literals;

namespace {

// The engine's dependencies are hundreds of MB: a working install must not be cut off.
constexpr double packageInstallTimeout = 30 * 60;
constexpr double modelScriptTimeout = 600;
// A pull and the release archive take as long as the line needs for gigabytes:
// only an idle timeout ends them, no time limit.
constexpr std::chrono::milliseconds pullTimeout = 600s;
// The release downloads: no data moving for this long ends them.
constexpr std::chrono::milliseconds downloadIdleTimeout = 60s;
// The release's checksum list (1 MB at most) may take this long in all.
constexpr std::chrono::milliseconds checksumsTimeLimit = 300s;
constexpr int serverWaits = 30;

std::optional<QString> firstExecutable(const QStringList& candidates) {
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return path;
    }
    return std::nullopt;
}

bool isExecutableFile(const QString& path) {
    return firstExecutable({path}).has_value();
}

QString interpreterOf(const QString& venv) {
    return venv + QStringLiteral("/bin/python3");
}

QString pipOf(const QString& venv) {
    return venv + QStringLiteral("/bin/pip3");
}

// The interpreter and its package installer are both there: a venv made
// without the system's venv support has no pip3.
bool environmentReady(const QString& venv) {
    return isExecutableFile(interpreterOf(venv)) && isExecutableFile(pipOf(venv));
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The release archive built for this CPU, none where Ollama publishes none.
std::optional<QString> ollamaArchiveName() {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64")) return QStringLiteral("ollama-linux-amd64.tar.zst");
    if (cpu == QLatin1String("arm64")) return QStringLiteral("ollama-linux-arm64.tar.zst");
    return std::nullopt;
}

// The SHA-256 (lower-case hex) that a "sha256sum.txt" lists for `fileName`;
// its lines read "<hex>  ./<name>".
std::optional<QByteArray> listedDigest(const QByteArray& list, const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    for (const QByteArray& line : list.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 2) continue;
        QByteArray listed = fields[1];
        if (listed.startsWith('*')) listed.remove(0, 1); // binary-mode marker
        if (listed.startsWith("./")) listed.remove(0, 2);
        if (listed == name && fields[0].size() == 64) return fields[0].toLower();
    }
    return std::nullopt;
}

// The failure a progress line of a pull reports ({"error": ...}), if any.
std::optional<QString> streamedError(QByteArrayView line) {
    const QJsonObject object = QJsonDocument::fromJson(line.toByteArray()).object();
    const auto error = object.constFind(QStringLiteral("error"));
    if (error == object.constEnd()) return std::nullopt;
    return error->isString() ? error->toString()
                             : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

LocalSetupService& LocalSetupService::shared() {
    static auto* service = new LocalSetupService;
    return *service;
}

LocalSetupService::LocalSetupService(QObject* parent)
    : QObject(parent), appSupportDir_(Platform::get<Locations>().appSupportDir()) {
    QDir().mkpath(appSupportDir_); // a failure shows later, where the folder is used
    ollamaCandidates = Endpoints::get().ollamaPrograms;
    ollamaCandidates.append(ollamaInstallDir() + QStringLiteral("/bin/ollama"));
}

// --- Locations and probes ---

QString LocalSetupService::venvDir() const {
    return appSupportDir_ + QStringLiteral("/venv");
}

QString LocalSetupService::venvPythonPath() const {
    return interpreterOf(venvDir());
}

QString LocalSetupService::ollamaInstallDir() const {
    return appSupportDir_ + QStringLiteral("/ollama");
}

std::optional<QString> LocalSetupService::findPython() const {
    return firstExecutable(Endpoints::get().pythonCandidates);
}

std::optional<QString> LocalSetupService::findOllama() const {
    return firstExecutable(ollamaCandidates);
}

bool LocalSetupService::isVenvReady() const {
    return environmentReady(venvDir());
}

QCoro::Task<bool> LocalSetupService::isWhisperInstalled() {
    co_return co_await importsEngine(venvDir());
}

QCoro::Task<bool> LocalSetupService::importsEngine(QString venv) {
    if (!environmentReady(venv)) co_return false;
    const QStringList probe{QStringLiteral("-c"), LocalSpeechProfile::importProbe()};
    const QString output = co_await runProcess(interpreterOf(venv), probe);
    co_return LocalSpeechProfile::probeSucceeded(output);
}

QString LocalSetupService::venvStagingDir() const {
    return appSupportDir_ + QStringLiteral("/venv-staging");
}

bool LocalSetupService::interpreterInPlace() {
    if (isExecutableFile(venvPythonPath())) return true;
    // A probe's answer speaks of the environment that was there: whatever
    // comes there next is probed anew.
    if (!running_ && placedImports_) {
        placedImports_.reset();
        ++placedNews_;
    }
    return false;
}

QCoro::Task<bool> LocalSetupService::speechEngineMayRun() {
    if (!interpreterInPlace()) co_return false;
    // A half-made environment would fail the run with the engine's exit code;
    // the probe tells it apart, so the first dictation after a launch waits for
    // it; a probe that hangs holds the dictation no longer than this, and the
    // interpreter counts, as before it was probed.
    if (!placedImports_ && (probingPlaced_ || !running_)) {
        probePlacedLater();
        co_await qCoro(this, &LocalSetupService::installChecked, probeWaitLimit);
    }
    co_return interpreterInPlace() && placedImports_.value_or(true);
}

void LocalSetupService::removeStagingLeftover() {
    if (running_) return;
    const QString staging = venvStagingDir();
    if (!QFileInfo::exists(staging) && !QFileInfo(staging).isSymLink()) return;
    if (const auto error = FileTree::remove(staging))
        Log::write(QStringLiteral("LocalSetup: ") + *error);
    else
        Log::write(QStringLiteral("LocalSetup: removed what an interrupted install left at ") + staging);
}

bool LocalSetupService::isSpeechEngineInstalled() {
    if (!interpreterInPlace()) return false;
    // During a run the installer itself probes what is in place. The answer
    // comes after the caller's event, never inside it.
    if (!placedImports_ && !running_) probePlacedLater();
    return placedImports_.value_or(true);
}

void LocalSetupService::probePlacedLater() {
    if (probingPlaced_) return;
    probingPlaced_ = true;
    MainThread::post(this, [this] { probePlacedEnvironment(); });
}

QCoro::Task<> LocalSetupService::probePlacedEnvironment() {
    const quint64 news = placedNews_;
    const QPointer<LocalSetupService> self(this);
    const bool imports = co_await isWhisperInstalled();
    if (!self) co_return;
    probingPlaced_ = false;
    // The installer may have replaced the environment meanwhile: its word stands.
    if (news == placedNews_) placedImports_ = imports;
    emit installChecked();
}

void LocalSetupService::notePlaced(bool imports) {
    ++placedNews_;
    placedImports_ = imports;
    emit installChecked();
}

QCoro::Task<bool> LocalSetupService::isOllamaRunning() {
    const HttpTimeouts timeouts(probeTimeout, probeTimeLimit);
    co_return co_await probeRunning(timeouts);
}

QCoro::Task<bool> LocalSetupService::probeRunning(HttpTimeouts timeouts) {
    try {
        const HttpReply reply = co_await PeerRequests::ollamaTagsStatus(timeouts);
        co_return reply.status == 200;
    } catch (const NetworkError& e) {
        // Ended by the quit, it tells nothing of Ollama: no caller may start it on that.
        if (e.kind() == NetworkError::Kind::Quit) throw;
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<bool> LocalSetupService::isModelPulled(QString model) {
    QJsonDocument list;
    try {
        const HttpTimeouts timeouts(probeTimeout, probeTimeLimit);
        const HttpReply reply = co_await PeerRequests::ollamaTags(timeouts);
        list = PeerRequests::parseJson(reply.body);
    } catch (...) {
        co_return false;
    }
    co_return PeerFormats::ollamaListsModel(list, model);
}

void LocalSetupService::startOllamaDaemon() {
    if (const auto program = findOllama()) {
        if (const auto error = ProcessRunner::startDetached(*program, {QStringLiteral("serve")}))
            Log::write(QStringLiteral("LocalSetup: ollama serve could not be started: ") + *error);
        else
            Log::write(QStringLiteral("LocalSetup: ollama serve started"));
        return;
    }
    // There is no application bundle to open on Linux: the program is the server.
    Log::write(QStringLiteral("LocalSetup: Ollama is not installed, nothing to start"));
}

QCoro::Task<ProcessResult> LocalSetupService::runMerged(QString program, QStringList arguments,
                                                        double timeoutSeconds) {
    ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.output = ProcessSpec::Output::Merged;
    spec.timeLimit = std::chrono::milliseconds(qint64(timeoutSeconds * 1000));
    co_return co_await ProcessRunner::run(spec);
}

QCoro::Task<QString> LocalSetupService::runProcess(QString program, QStringList arguments,
                                                   double timeoutSeconds) {
    const ProcessResult result = co_await runMerged(program, arguments, timeoutSeconds);
    if (!result.started) co_return QStringLiteral("Error: ") + result.error;
    // Callers search the output for markers and log it: never lose it to one bad byte.
    co_return QString::fromUtf8(result.standardOutput);
}

// --- Installer ---

void LocalSetupService::publish(SetupState state) {
    state_ = std::move(state);
    emit stateChanged();
}

QCoro::Task<> LocalSetupService::setupLocalMode(bool needsSTT, bool needsPolish) {
    if (running_) {
        Log::write(QStringLiteral("LocalSetup: a setup is already running, request ignored"));
        co_return;
    }
    running_ = true;
    publish(SetupStep::checkingPython);
    Log::write(
        QStringLiteral("LocalSetup: starting (stt=%1, polish=%2)").arg(yesNo(needsSTT), yesNo(needsPolish)));
    try {
        if (needsSTT) co_await setupWhisper();
        if (needsPolish) co_await setupOllama();
        publish(SetupState::done());
        Log::write(QStringLiteral("LocalSetup: complete!"));
    } catch (...) {
        const FailureText failure = describeFailure(std::current_exception());
        publish(SetupState::error(failure.description));
        Log::write(QStringLiteral("LocalSetup: FAILED — ") + failure.diagnostic);
    }
    running_ = false;
}

QCoro::Task<> LocalSetupService::setupWhisper() {
    publish(SetupStep::checkingPython);
    const auto python = findPython();
    if (!python) throw SetupError::pythonNotFound();
    Log::write(QStringLiteral("LocalSetup: Python found at ") + *python);

    // Only an environment that imports the engine is kept; one an earlier
    // version left half-made is replaced.
    const bool placed = isExecutableFile(venvPythonPath());
    const bool imports = co_await isWhisperInstalled();
    if (placed) notePlaced(imports);
    if (!imports) {
        if (placed)
            Log::write(
                QStringLiteral("LocalSetup: the environment at %1 does not import %2, building a new one")
                    .arg(venvDir(), LocalSpeechProfile::engineName()));
        co_await buildEnvironment(*python);
    }

    // Every run, also with the model cached: the script is what fetches it.
    publish(SetupStep::downloadingWhisperModel);
    Log::write(QStringLiteral("LocalSetup: Pre-downloading Whisper model..."));
    const QStringList script{QStringLiteral("-c"), LocalSpeechProfile::modelDownloadScript()};
    const QString output = co_await runProcess(venvPythonPath(), script, modelScriptTimeout);
    if (!output.contains(QLatin1String("MODEL_OK")))
        Log::write(QStringLiteral("LocalSetup: Whisper model download may have failed: ") +
                   output.right(200));
    Log::write(QStringLiteral("LocalSetup: Whisper model ready"));
}

// Builds the environment beside its place and moves it there only once it
// imports the engine, so an interpreter at venvPythonPath() always means an
// installed engine, whatever stopped a run. After the move the environment's
// scripts (bin/pip3) still name the staging folder in their first line and no
// longer run; only the interpreter is run from there on, and it finds its
// packages from where it lies.
QCoro::Task<> LocalSetupService::buildEnvironment(QString python) {
    const QString staging = venvStagingDir();
    // What an interrupted or failed run left there is never built on.
    if (const auto error = FileTree::remove(staging)) throw SystemError(SystemError::Kind::File, *error);
    bool moved = false;
    const auto removeStaging = qScopeGuard([&] {
        if (!moved) FileTree::remove(staging);
    });

    publish(SetupStep::installingVenv);
    Log::write(QStringLiteral("LocalSetup: Creating venv at ") + staging);
    const QStringList create{QStringLiteral("-m"), QStringLiteral("venv"), staging};
    const QString created = co_await runProcess(python, create);
    Log::write(QStringLiteral("LocalSetup: venv result: ") + created);
    if (!environmentReady(staging)) throw SetupError::venvFailed();

    publish(SetupStep::installingWhisper);
    Log::write(QStringLiteral("LocalSetup: Installing %1 packages...").arg(LocalSpeechProfile::engineName()));
    const QStringList install = QStringList{QStringLiteral("install")} + LocalSpeechProfile::pipPackages();
    const QString installed = co_await runProcess(pipOf(staging), install, packageInstallTimeout);
    Log::write(QStringLiteral("LocalSetup: pip install result: ") + installed.right(200));
    if (!(co_await importsEngine(staging))) throw SetupError::whisperInstallFailed();

    if (const auto error = FolderSwap::replace(staging, venvDir()))
        throw SystemError(SystemError::Kind::File, *error);
    moved = true;
    notePlaced(true);
    Log::write(QStringLiteral("LocalSetup: Python environment moved into place at ") + venvDir());
}

QCoro::Task<> LocalSetupService::setupOllama() {
    publish(SetupStep::checkingOllama);
    if (!isOllamaInstalled()) {
        publish(SetupStep::installingOllama);
        Log::write(QStringLiteral("LocalSetup: Installing Ollama..."));
        co_await installOllama();
    }

    if (!(co_await isOllamaRunning())) {
        publish(SetupStep::startingOllama);
        Log::write(QStringLiteral("LocalSetup: Starting Ollama..."));
        startOllamaDaemon();
        co_await waitForServer();
    }

    const QString model = defaultModel();
    if (!(co_await isModelPulled(model))) {
        publish(SetupStep::pullingModel);
        Log::write(QStringLiteral("LocalSetup: Pulling %1 model...").arg(model));
        co_await pullModel(model);
    }
    Log::write(QStringLiteral("LocalSetup: Ollama ready"));
}

// Polls a second apart, for as long as 30 polls take when each is answered at
// once, and no longer when the server accepts and then hangs: each probe then
// costs its own timeout, so the deadline, not the count, ends the wait.
QCoro::Task<> LocalSetupService::waitForServer() {
    Clock& clock = Platform::get<Clock>();
    const double deadline = clock.now() + serverWaits;
    const HttpTimeouts timeouts(startProbeTimeout, startProbeTimeLimit);
    for (int wait = 0; wait < serverWaits && clock.now() < deadline; ++wait) {
        co_await clock.sleep(1.0);
        if (co_await probeRunning(timeouts)) break;
    }
    if (!(co_await probeRunning(timeouts))) throw SetupError::ollamaStartFailed();
}

QCoro::Task<> LocalSetupService::installOllama() {
    const auto archiveName = ollamaArchiveName();
    if (!archiveName) {
        Log::write(QStringLiteral("LocalSetup: Ollama publishes no build for this CPU (") +
                   QSysInfo::currentCpuArchitecture() + QLatin1Char(')'));
        throw SetupError::ollamaInstallFailed();
    }

    // Streamed to a private file as it arrives (the archive is over a GB) and
    // hashed on the way.
    QTemporaryFile archive(Platform::get<Locations>().tempDir() + QStringLiteral("/ollama-XXXXXX.tar.zst"));
    if (!archive.open())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not create the file for the Ollama download: ") +
                              archive.errorString());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    QString writeError;
    const HttpTimeouts archiveTimeouts(downloadIdleTimeout, 0ms);
    const HttpDownload download = co_await PeerRequests::ollamaLatestReleaseFile(
        *archiveName,
        [&](QByteArrayView piece) {
            digest.addData(piece);
            if (archive.write(piece.data(), piece.size()) == piece.size()) return true;
            writeError = archive.errorString();
            return false;
        },
        archiveTimeouts);
    if (download.stopped || !archive.flush())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not write the Ollama download: ") +
                              (writeError.isEmpty() ? archive.errorString() : writeError));
    if (download.status != 200) throw SetupError::ollamaDownloadFailed();

    // The checksum list of the very release the archive came from, whatever
    // "latest" names by now.
    const auto tag = PeerRequests::ollamaReleaseTag(download.addresses, *archiveName);
    if (!tag) {
        Log::write(QStringLiteral("LocalSetup: the Ollama download was not redirected to a release"));
        throw SetupError::ollamaDownloadFailed();
    }
    const QString checksums = QStringLiteral("sha256sum.txt");
    const HttpTimeouts sumsTimeouts(downloadIdleTimeout, checksumsTimeLimit);
    const HttpReply sums = co_await PeerRequests::ollamaReleaseFile(*tag, checksums, sumsTimeouts);
    if (sums.status != 200) {
        Log::write(QStringLiteral("LocalSetup: the checksums of Ollama %1 could not be fetched (status %2)")
                       .arg(*tag)
                       .arg(sums.status));
        throw SetupError::ollamaDownloadFailed();
    }
    const auto expected = listedDigest(sums.body, *archiveName);
    if (!expected || *expected != digest.result().toHex()) {
        Log::write(QStringLiteral("LocalSetup: the Ollama %1 archive does not match its published checksum")
                       .arg(*tag));
        throw SetupError::ollamaInstallFailed();
    }
    Log::write(QStringLiteral("LocalSetup: Ollama %1 downloaded and verified").arg(*tag));

    // Unpacked beside its final place (one file system, so the swap is a rename).
    QTemporaryDir staging(appSupportDir_ + QStringLiteral("/ollama-staging-XXXXXX"));
    if (!staging.isValid())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not create the folder to unpack Ollama: ") +
                              staging.errorString());
    const QStringList unpack{QStringLiteral("--zstd"), QStringLiteral("-xf"), archive.fileName(),
                             QStringLiteral("-C"), staging.path()};
    const ProcessResult unpacked = co_await runMerged(Endpoints::get().tar, unpack, 120);
    if (!unpacked.succeeded() || !isExecutableFile(staging.path() + QStringLiteral("/bin/ollama"))) {
        Log::write(
            QStringLiteral("LocalSetup: unpacking Ollama failed: ") +
            (unpacked.started ? QString::fromUtf8(unpacked.standardOutput).right(200) : unpacked.error));
        throw SetupError::ollamaInstallFailed();
    }
    if (const auto error = FolderSwap::replace(staging.path(), ollamaInstallDir()))
        throw SystemError(SystemError::Kind::File, *error);
    staging.setAutoRemove(false); // it is the installed copy now
    Log::write(QStringLiteral("LocalSetup: Ollama installed to ") + ollamaInstallDir());
}

QCoro::Task<> LocalSetupService::pullModel(QString model) {
    // The server streams its progress: a failure part-way still answers 200.
    std::optional<QString> failure;
    const auto onLine = [&failure](QByteArrayView line) {
        if (!failure) failure = streamedError(line);
    };
    const HttpTimeouts timeouts(pullTimeout, 0ms);
    const HttpReply reply = co_await PeerRequests::ollamaPull(model, timeouts, onLine);
    if (reply.status != 200) throw SetupError::modelPullFailed(Utf8::decode(reply.body).value_or(QString()));
    if (failure) throw SetupError::modelPullFailed(*failure);
    Log::write(QStringLiteral("LocalSetup: Model %1 pulled successfully").arg(model));
}
