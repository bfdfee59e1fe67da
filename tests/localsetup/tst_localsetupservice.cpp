/*
 * Tests LocalSetupService, which installs the local speech engine (a Python virtual environment
 * with faster-whisper and its model) and Ollama with its language model, and publishes its
 * progress as SetupState. The outside world is faked: FakePlatform supplies the folders, a clock
 * and the log; FakePython writes shell scripts that stand in for the system and environment
 * interpreters and records which children ran; OllamaServer and ReleaseServer are local HTTP
 * servers whose URLs go into the process-wide Endpoints. init saves Endpoints and points the
 * Python and Ollama candidates at nonexistent paths, and cleanup restores them, so each test sees
 * only what it creates. StateLog records each published state in order, for comparison with the
 * step texts below.
 */
#include "FakePlatform.h"
#include "FakeProgram.h"
#include "FakePython.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "base/FileTree.h"
#include "base/PeerRequests.h"
#include "localsetup/FolderSwap.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"
#include "platform/Endpoints.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
// The texts the service publishes while installing, one per step, as StateLog records them.
const QString kChecking = QStringLiteral("Checking Python installation...");
const QString kVenv = QStringLiteral("Creating Python environment...");
const QString kPackages = QStringLiteral("Installing speech recognition packages...");
const QString kModel = QStringLiteral("Downloading Whisper model (~1.6 GB)...");
const QString kOllama = QStringLiteral("Checking Ollama installation...");
const QString kInstallOllama = QStringLiteral("Installing Ollama...");
const QString kStarting = QStringLiteral("Starting Ollama...");
const QString kPulling = QStringLiteral("Downloading language model (~1.9 GB)...");
// Recorded with StateLog's "error: " prefix, the form an error state takes in the log.
const QString kNoPython = QStringLiteral(
    "error: Python 3 not found. Install it from python.org or run: sudo apt install python3 python3-venv");

// Every published state, as text: the step's text while installing.
struct StateLog {
    QStringList seen;
    explicit StateLog(LocalSetupService& service) {
        // The state is read inside the handler, so each entry is the state at the moment
        // stateChanged was emitted, and repeated steps appear once per emission.
        QObject::connect(&service, &LocalSetupService::stateChanged, &service, [this, &service] {
            const SetupState s = service.state();
            switch (s.stateCase()) {
            case SetupState::Case::idle:
                seen << QStringLiteral("idle");
                break;
            case SetupState::Case::installing:
                seen << s.text();
                break;
            case SetupState::Case::error:
                seen << QStringLiteral("error: ") + s.text();
                break;
            case SetupState::Case::done:
                seen << QStringLiteral("done");
                break;
            }
        });
    }
};

// The local Ollama server: its model list answers 200 from the `runningFrom`th
// request on (0: never), 500 before; from the `stallsFrom`th on (0: never) it
// accepts and never answers, and each such request first calls `onStall`.
struct OllamaServer {
    LocalHttpServer http;
    int runningFrom = 1;
    int stallsFrom = 0;
    std::function<void()> onStall;
    int listRequests = 0;
    // By default the list already holds the model the installer pulls, so no pull is needed unless
    // a test replaces it.
    QByteArray models = R"({"models":[{"name":"qwen2.5:3b"}]})";
    // The default pull reply is a single success line.
    LocalHttpResponse pull{200, "{\"status\":\"success\"}\n"};
    OllamaServer() {
        http.setHandler([this](const LocalHttpRequest& r) {
            if (r.path == "/api/tags") {
                ++listRequests;
                // The stall check comes first, so from stallsFrom on the server hangs whatever
                // runningFrom says.
                if (stallsFrom > 0 && listRequests >= stallsFrom) {
                    if (onStall) onStall();
                    return LocalHttpResponse::never();
                }
                // Example: with runningFrom = 3, the first two model-list requests get 500 and
                // every later one gets 200.
                const bool up = runningFrom > 0 && listRequests >= runningFrom;
                return LocalHttpResponse::json(up ? 200 : 500, models);
            }
            if (r.path == "/api/pull") return pull;
            return LocalHttpResponse(404);
        });
        // Endpoints is process-wide; init saves it and cleanup restores it, so this address lasts
        // for the current test only.
        Endpoints::get().ollama = http.url();
    }
    // Counts the /api/pull requests among everything the server received.
    int pulls() const {
        return int(std::count_if(http.requests().begin(), http.requests().end(),
                                 [](const LocalHttpRequest& r) { return r.path == "/api/pull"; }));
    }
};

// The project's release downloads, answered by path.
struct ReleaseServer {
    LocalHttpServer http;
    QHash<QByteArray, LocalHttpResponse> routes;
    ReleaseServer() {
        http.setHandler(
            [this](const LocalHttpRequest& r) { return routes.value(r.path, LocalHttpResponse(404)); });
        Endpoints::get().ollamaReleases = http.url() + QStringLiteral("/ollama/ollama/releases");
    }
    // Example: "latest/download/x" becomes "/ollama/ollama/releases/latest/download/x", the form
    // the routes are keyed by.
    static QByteArray path(const QString& rest) { return "/ollama/ollama/releases/" + rest.toUtf8(); }
    // A 302 whose Location is an absolute URL on this same server, the way a "latest" download is
    // sent on to a tagged one.
    LocalHttpResponse redirectTo(const QString& rest) const {
        return {302, {}, {{"Location", (http.url().toUtf8() + path(rest))}}};
    }
    QList<QByteArray> paths() const {
        QList<QByteArray> out;
        for (const auto& r : http.requests())
            out << r.path;
        return out;
    }
};

// Where a test's endless peer stops by itself: far past every bound.
constexpr qint64 endlessStop = 64 << 20;

// Lowercase hex, the form each line of a release checksum list starts with.
QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
} // namespace

// Records what each child of the installer was given, then runs it.
class RecordingSetup : public LocalSetupService {
  public:
    QStringList runs; // "<program name> <first argument> <timeout>"
    // Records before running, so a child that fails is still listed. arguments.value(0) is empty
    // when there are no arguments, and the double timeout prints without decimals, as in "pip3
    // install 1800".
    QCoro::Task<QString> runProcess(QString program, QStringList arguments, double timeout) override {
        runs
            << QStringLiteral("%1 %2 %3").arg(QFileInfo(program).fileName(), arguments.value(0)).arg(timeout);
        co_return co_await LocalSetupService::runProcess(program, arguments, timeout);
    }
};

namespace {
// Exactly one of the two outputs is set when the probe ends, and neither is set while it is still
// under way. The pointers must stay valid until then.
QCoro::Task<> probeInto(LocalSetupService* service, std::optional<bool>* answer, QString* failure) {
    try {
        *answer = co_await service->isOllamaRunning();
    } catch (const std::exception& e) {
        *failure = QString::fromUtf8(e.what());
    }
}
} // namespace

class TestLocalSetupService : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Copy of the process-wide Endpoints taken in init; it is written back in cleanup, and in
    // firstExecutableCandidateWins to show the shipped defaults.
    Endpoints savedEndpoints;
    // Holds the trees and archives makeArchive makes, for the whole test case.
    QTemporaryDir archives;
    // The release archive name for this CPU, or empty, in which case the download tests skip.
    QString archiveName;

    QString root() const { return fake->locations->root(); }
    QString support() const { return fake->locations->appSupportDir(); }
    // A file the test writes under its private folder, executable unless told otherwise.
    QString file(const QString& name, const QByteArray& body, bool executable = true) {
        return writeFakeProgram(root() + QLatin1Char('/') + name, body, executable);
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        // A missing file reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The Python children the fake environment ran, one word each ("probe", "model", "pip ...").
    QStringList pythonRuns() const { return FakePython(root()).runs(); }
    // modelAnswer is the shell line the fake environment interpreter runs for the model step; the
    // default prints MODEL_OK, and modelScriptWithoutItsMarkerStillEndsDone passes one that fails.
    QByteArray venvPython(const QByteArray& modelAnswer = "echo MODEL_OK") const {
        return FakePython(root()).environmentPython(modelAnswer);
    }
    QByteArray venvPip() const { return FakePython(root()).environmentPip(); }
    // FakePython takes engine before withPip. With engine false, the environment is the half-made
    // kind whose import probe fails.
    void writeVenv(bool withPip = true, bool engine = true) {
        QVERIFY(FakePython(root()).writeEnvironment(support() + QStringLiteral("/venv"), engine, withPip));
    }
    // The system's interpreter, the only candidate found.
    QString systemPython(bool makesPip = true, bool online = true) {
        // makesPip false gives an environment without pip ("nopip"), and online false makes pip
        // install nothing ("badpip"). A missing path is listed first, so the search has to pass
        // over it.
        const QString python = FakePython(root()).write({makesPip, online});
        Endpoints::get().pythonCandidates = {root() + QStringLiteral("/none/python3"), python};
        return python;
    }
    // An installed Ollama program that notes its arguments.
    QString installedOllama() {
        // The program writes its arguments to root()/ollama-args, where tests look for "serve".
        return file(QStringLiteral("bin/ollama"),
                    "#!/bin/sh\necho \"$*\" > '" + root().toUtf8() + "/ollama-args'\n");
    }

    // A .tar.zst made by the real tar and zstd from the files given (name -> content).
    QByteArray makeArchive(const QMap<QString, QByteArray>& files) {
        // The tree folder is deleted when this function returns, but the archive is written beside
        // it inside archives and stays. Files under bin/ are made executable. If tar fails, only a
        // warning is given and the returned bytes are whatever could be read.
        QTemporaryDir tree(archives.path() + QStringLiteral("/tree-XXXXXX"));
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFakeProgram(tree.path() + QLatin1Char('/') + it.key(), it.value(),
                             it.key().startsWith("bin/"));
        const QString out = tree.path() + QStringLiteral(".tar.zst");
        const int rc = QProcess::execute(QStringLiteral("/usr/bin/tar"),
                                         {QStringLiteral("--zstd"), QStringLiteral("-cf"), out,
                                          QStringLiteral("-C"), tree.path(), QStringLiteral(".")});
        if (rc != 0) qWarning("tar could not make the archive");
        return readAll(out);
    }

  private slots:
    void initTestCase() {
        // QSysInfo reports "x86_64" or "arm64"; these map to the amd64 and arm64 release names,
        // and any other CPU leaves the name empty.
        const QString cpu = QSysInfo::currentCpuArchitecture();
        archiveName = cpu == "x86_64"  ? QStringLiteral("ollama-linux-amd64.tar.zst")
                      : cpu == "arm64" ? QStringLiteral("ollama-linux-arm64.tar.zst")
                                       : QString();
    }
    void init() {
        savedEndpoints = Endpoints::get();
        // A new FakePlatform for each test gives fresh folders, clock and log.
        fake = std::make_unique<FakePlatform>();
        // No system-wide Ollama: what a test installs is all there is.
        Endpoints::get().ollamaPrograms = {QStringLiteral("/nonexistent/ollama")};
        // Nothing real is found until a test adds its own candidates.
        Endpoints::get().pythonCandidates = {QStringLiteral("/nonexistent/python3")};
    }
    void cleanup() {
        Endpoints::get() = savedEndpoints;
        fake.reset();
    }

    // --- Locations and probes ---

    void locationsFollowTheApplicationSupportFolder() {
        LocalSetupService service;
        QCOMPARE(service.appSupportDir(), support());
        // The folder exists from construction on, before any install.
        QVERIFY(QFileInfo(support()).isDir()); // created with the service
        QCOMPARE(service.venvDir(), support() + QStringLiteral("/venv"));
        QCOMPARE(service.venvPythonPath(), support() + QStringLiteral("/venv/bin/python3"));
        QVERIFY(!QFile::exists(service.venvPythonPath())); // composed, never created
        QCOMPARE(service.state(), SetupState::idle());
    }

    void firstExecutableCandidateWins() {
        // The candidates are, in order: a missing path, a file without the execute bit, a folder
        // and an executable. Only the fourth qualifies, so good wins over later.
        const QString missing = root() + QStringLiteral("/missing/python3");
        const QString plain = file(QStringLiteral("plain/python3"), "x", false);
        QDir().mkpath(root() + QStringLiteral("/dir/python3")); // a folder is searchable, not a program
        const QString dir = root() + QStringLiteral("/dir/python3");
        const QString good = file(QStringLiteral("good/python3"), "#!/bin/sh\n");
        const QString later = file(QStringLiteral("later/python3"), "#!/bin/sh\n");

        Endpoints::get().pythonCandidates = {missing, plain, dir, good, later};
        LocalSetupService service;
        QCOMPARE(service.findPython(), std::optional<QString>(good));
        // findPython reads pythonCandidates from Endpoints at each call, so changing them after
        // construction changes the answer.
        Endpoints::get().pythonCandidates = {missing, plain, dir};
        QCOMPARE(service.findPython(), std::nullopt);

        // ollamaCandidates belongs to the service, not to Endpoints. Here later comes before good
        // in the list, so list order decides, not the file name.
        service.ollamaCandidates = {missing, later, good};
        QCOMPARE(service.findOllama(), std::optional<QString>(later));
        QVERIFY(service.isOllamaInstalled());
        service.ollamaCandidates = {};
        QCOMPARE(service.findOllama(), std::nullopt);
        QVERIFY(!service.isOllamaInstalled());

        // The system's programs first, then the app's own copy.
        Endpoints::get() = savedEndpoints;
        // A service built from the restored defaults fills ollamaCandidates in its constructor,
        // ending with the app's own copy under the support folder.
        LocalSetupService shipped;
        QCOMPARE(shipped.ollamaCandidates,
                 QStringList({QStringLiteral("/usr/local/bin/ollama"), QStringLiteral("/usr/bin/ollama"),
                              support() + QStringLiteral("/ollama/bin/ollama")}));
        QCOMPARE(Endpoints::get().pythonCandidates,
                 QStringList({QStringLiteral("/usr/local/bin/python3"), QStringLiteral("/usr/bin/python3")}));
    }

    void venvIsReadyWithInterpreterAndPip_data() {
        // Readiness needs both venv/bin/python3 and venv/bin/pip3; either alone is not ready.
        QTest::addColumn<bool>("python");
        QTest::addColumn<bool>("pip");
        QTest::newRow("both") << true << true;
        QTest::newRow("interpreter only (no python3-venv)") << true << false;
        QTest::newRow("pip only") << false << true;
        QTest::newRow("neither") << false << false;
    }
    void venvIsReadyWithInterpreterAndPip() {
        QFETCH(bool, python);
        QFETCH(bool, pip);
        LocalSetupService service;
        if (python) writeFakeProgram(service.venvPythonPath(), venvPython());
        if (pip) writeFakeProgram(service.venvDir() + QStringLiteral("/bin/pip3"), venvPip());
        file(QStringLiteral("Brindlewave/venv/engine"), "", false);
        QCOMPARE(service.isVenvReady(), python && pip);
        // The import probe runs only in a ready environment.
        QCOMPARE(runTask(service.isWhisperInstalled()).value, std::optional<bool>(python && pip));
        // FakePython records one "probe" run only when the environment was ready.
        QCOMPARE(pythonRuns(), python && pip ? QStringList{QStringLiteral("probe")} : QStringList{});
    }

    // Only a line that is exactly "ok" is the engine answering.
    void importProbe_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("installed");
        QTest::newRow("ok") << QByteArray("echo ok") << true;
        QTest::newRow("ok after warnings on stderr")
            << QByteArray("echo 'UserWarning: no GPU' >&2; echo ok") << true;
        QTest::newRow("traceback")
            << QByteArray("echo 'Traceback (most recent call last):' >&2; "
                          "echo \"ModuleNotFoundError: No module named 'faster_whisper'\" >&2; exit 1")
            << false;
        // The stderr text merely contains o and k inside a word, so a search for the letters
        // anywhere would wrongly answer installed.
        QTest::newRow("a path holding the letters")
            << QByteArray("echo 'File \"/home/brooke/venv/lib/python3.11/site.py\", line 1' >&2; exit 1")
            << false;
        QTest::newRow("okay") << QByteArray("echo okay") << false;
        QTest::newRow("nothing") << QByteArray("exit 0") << false;
    }
    void importProbe() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, installed);
        LocalSetupService service;
        const QString capture = root() + QStringLiteral("/probe-args");
        // The fake interpreter writes each argument on its own line to capture, then runs the
        // row's answer.
        writeFakeProgram(service.venvPythonPath(),
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + capture.toUtf8() + "'\n" + answer + "\n");
        writeFakeProgram(service.venvDir() + QStringLiteral("/bin/pip3"), venvPip());
        QCOMPARE(runTask(service.isWhisperInstalled()).value, std::optional<bool>(installed));
        // The probe is run as python3 -c with the import line that prints ok.
        QCOMPARE(QString::fromUtf8(readAll(capture)),
                 QStringLiteral("-c\nimport faster_whisper; print('ok')\n"));
    }

    void ollamaProbe_data() {
        // "none" means a port that nothing listens on; "silent" accepts and never answers, so the
        // 250 ms timeout gives false; "endless" answers 200 with a body that never ends, and only
        // the status counts.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("running");
        QTest::newRow("200") << "200" << true;
        QTest::newRow("500") << "500" << false;
        QTest::newRow("404") << "404" << false;
        QTest::newRow("nothing listening") << "none" << false;
        QTest::newRow("silent") << "silent" << false;
        QTest::newRow("200 with a body without end") << "endless" << true;
    }
    void ollamaProbe() {
        QFETCH(QString, server);
        QFETCH(bool, running);
        LocalHttpServer http;
        if (server == "silent")
            http.enqueue(LocalHttpResponse::never());
        else if (server == "endless")
            http.enqueue(LocalHttpResponse::endless(200, QByteArray(64 << 10, ' '), endlessStop));
        else
            http.enqueue(LocalHttpResponse::json(server.toInt(), R"({"models":[]})"));
        Endpoints::get().ollama = http.url();
        // Port 0 lets the system pick a free port; the QTcpServer is destroyed at the end of this
        // block, so connecting to that port is refused.
        if (server == "none") {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            Endpoints::get().ollama = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        }
        LocalSetupService service;
        // Shortened so that the silent row ends quickly.
        service.probeTimeout = 250ms;
        QCOMPARE(runTask(service.isOllamaRunning()).value, std::optional<bool>(running));
        // In the "none" row the URL was moved off http, so it receives no request.
        if (server != "none") {
            QCOMPARE(http.requests().size(), 1);
            QCOMPARE(http.requests().first().method, QByteArray("GET"));
            QCOMPARE(http.requests().first().path, QByteArray("/api/tags"));
        }
        // The probe reads no body: the endless peer is left at once.
        if (server == "endless") {
            QTRY_COMPARE_WITH_TIMEOUT(http.streamsEnded().size(), 1, 60000);
        }
    }

    void modelList_data() {
        // A listed name counts when it is qwen2.5:3b itself or starts with it
        // (qwen2.5:3b-instruct-q4_K_M does); qwen2.5:7b does not. The body is read even with
        // status 500, and entries that are not objects with a string name are passed over.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("pulled");
        QTest::newRow("listed") << 200
                                << QByteArray(R"({"models":[{"name":"llama3:8b"},{"name":"qwen2.5:3b"}]})")
                                << true;
        QTest::newRow("name with a further suffix")
            << 200 << QByteArray(R"({"models":[{"name":"qwen2.5:3b-instruct-q4_K_M"}]})") << true;
        QTest::newRow("another size of the family")
            << 200 << QByteArray(R"({"models":[{"name":"qwen2.5:7b"}]})") << false;
        QTest::newRow("status 500 still read")
            << 500 << QByteArray(R"({"models":[{"name":"qwen2.5:3b"}]})") << true;
        QTest::newRow("models missing") << 200 << QByteArray(R"({"other":[]})") << false;
        QTest::newRow("models empty") << 200 << QByteArray(R"({"models":[]})") << false;
        QTest::newRow("models not an array")
            << 200 << QByteArray(R"({"models":{"name":"qwen2.5:3b"}})") << false;
        QTest::newRow("a number for a name is passed over")
            << 200 << QByteArray(R"({"models":[{"name":3},"qwen2.5:3b",{"name":"qwen2.5:3b"}]})") << true;
        QTest::newRow("top level an array") << 200 << QByteArray(R"([{"name":"qwen2.5:3b"}])") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false;
        // Read up to its bound only, then given up.
        QTest::newRow("a list without end") << 200 << QByteArray("endless") << false;
    }
    void modelList() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, pulled);
        LocalHttpServer http;
        const bool endless = body == "endless";
        // A list that opens and never closes and never names the wanted model; the reader stops at
        // its bound and answers false.
        if (endless)
            http.enqueue(LocalHttpResponse::endless(
                status, R"({"models":[)" + QByteArray(R"({"name":"llama3:8b"},)").repeated(3000),
                endlessStop));
        else
            http.enqueue(LocalHttpResponse::json(status, body));
        Endpoints::get().ollama = http.url();
        LocalSetupService service;
        QCOMPARE(runTask(service.isModelPulled()).value, std::optional<bool>(pulled));
        // The connection must be ended by the service, long before the peer reaches endlessStop.
        if (endless) {
            QTRY_COMPARE_WITH_TIMEOUT(http.streamsEnded().size(), 1, 60000);
        }
    }

    // The first executable candidate is launched with the single argument "serve"; the marker
    // records "$#:$1", giving "first 1:serve". The second candidate, which writes "second", must
    // never run.
    void startOllamaDaemonRunsTheFirstProgramFound() {
        LocalSetupService service;
        const QString marker = root() + QStringLiteral("/started");
        const QString first =
            file(QStringLiteral("a/ollama"),
                 "#!/bin/sh\necho \"first $#:$1\" > '" + marker.toUtf8() + "'\necho noise; echo noise >&2\n");
        const QString second =
            file(QStringLiteral("b/ollama"), "#!/bin/sh\necho second > '" + marker.toUtf8() + "'\n");
        service.ollamaCandidates = {root() + QStringLiteral("/none/ollama"), first, second};
        service.startOllamaDaemon();
        // QTRY, because startOllamaDaemon returns before the child has written its marker.
        QTRY_COMPARE(readAll(marker), QByteArray("first 1:serve\n"));
        QVERIFY(fake->logMessages().contains(QStringLiteral("LocalSetup: ollama serve started")));
    }

    // "started" only for a launch that happened; a failed one says why.
    void startOllamaDaemonThatCannotLaunch() {
        LocalSetupService service;
        // A shebang naming an interpreter that does not exist makes the launch fail. Exactly one
        // log line follows, carrying a reason after the prefix.
        service.ollamaCandidates = {file(QStringLiteral("broken/ollama"), "#!/nonexistent/interpreter\n")};
        service.startOllamaDaemon();
        const QStringList log = fake->logMessages();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(QStringLiteral("LocalSetup: ollama serve could not be started: ")),
                 qPrintable(log.first()));
        QVERIFY(log.first().size() >
                QStringLiteral("LocalSetup: ollama serve could not be started: ").size());
    }

    void startOllamaDaemonWithoutAProgramOnlyLogs() {
        LocalSetupService service;
        service.ollamaCandidates = {root() + QStringLiteral("/none/ollama")};
        service.startOllamaDaemon();
        // No candidate exists, so the only effect is this log line; nothing is opened through the
        // workspace either.
        QCOMPARE(fake->logMessages(), QStringList{"LocalSetup: Ollama is not installed, nothing to start"});
        QVERIFY(fake->workspace->opened.isEmpty());
    }

    void runProcess_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<double>("timeout");
        QTest::addColumn<QString>("output");
        // Both streams come back as one text in the order written, and the exit status 4 does not
        // turn it into a failure.
        QTest::newRow("stdout and stderr merged in order")
            << QByteArray("echo a; sleep 0.05; echo b >&2; sleep 0.05; echo c; exit 4") << 120.0
            << "a\nb\nc\n";
        // A stray byte costs one character, never the whole output.
        QTest::newRow("not UTF-8") << QByteArray("printf 'ok\\377\\n'") << 120.0
                                   << QString::fromUtf8("ok\uFFFD\n");
        // With a 0.3 s timeout, the text read before the timeout is still returned.
        QTest::newRow("outlives its timeout") << QByteArray("echo early; exec sleep 30") << 0.3 << "early\n";
    }
    void runProcess() {
        QFETCH(QByteArray, script);
        QFETCH(double, timeout);
        QFETCH(QString, output);
        LocalSetupService service;
        const QString program = file(QStringLiteral("prog"), "#!/bin/sh\n" + script + "\n");
        // The timeout is in seconds, as a double.
        QCOMPARE(runTask(service.runProcess(program, {}, timeout)).value, std::optional<QString>(output));
    }

    // A missing absolute path and the bare name "python3" both come back as text starting "Error:
    // ", not as a failed task.
    void runProcessLaunchFailureIsATextAnswer() {
        LocalSetupService service;
        for (const QString& program :
             {root() + QStringLiteral("/does/not/exist"), QStringLiteral("python3")}) {
            const auto out =
                runTask(service.runProcess(program, {QStringLiteral("-c"), QStringLiteral("print(1)")}));
            QVERIFY(out.ok());
            QVERIFY2(out.value->startsWith(QStringLiteral("Error: ")), qPrintable(*out.value));
        }
    }

    // 5,000,000 'e' bytes on stderr plus "end\n" on stdout make 5,000,004 characters, all
    // expected.
    void largeMergedOutputIsCollectedWhole() {
        LocalSetupService service;
        const QString program = file(QStringLiteral("chatty"),
                                     "#!/bin/sh\nhead -c 5000000 /dev/zero | tr '\\0' e >&2\necho end\n");
        const auto out = runTask(service.runProcess(program, {}, 60));
        QCOMPARE(out.value->size(), 5000004);
        QVERIFY(out.value->endsWith(QStringLiteral("eend\n")));
    }

    // --- Installer ---

    // What a run publishes, and which Python children it starts, by what is
    // already there.
    void publishedStates_data() {
        QTest::addColumn<bool>("stt");
        QTest::addColumn<bool>("polish");
        QTest::addColumn<QString>("present"); // venv, engine, ollama; a system Python unless "nopython"
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("failure"); // the diagnostic after "FAILED — "
        // Words in present: "venv" writes an environment, "engine" makes it whole, "ollama" adds
        // an installed program, and "nopip"/"badpip" change the system Python. Note that kChecking
        // is published twice when speech is wanted and once for polishing alone.
        QTest::newRow("speech only, environment present")
            << true << false << "venv engine ollama" << QStringList{kChecking, kChecking, kModel, "done"}
            << QStringList{"probe", "model"} << "";
        QTest::newRow("polish only runs no Python")
            << false << true << "venv engine ollama" << QStringList{kChecking, kOllama, "done"}
            << QStringList{} << "";
        QTest::newRow("everything present") << true << true << "venv engine ollama"
                                            << QStringList{kChecking, kChecking, kModel, kOllama, "done"}
                                            << QStringList{"probe", "model"} << "";
        QTest::newRow("speech from a system Python")
            << true << false << "" << QStringList{kChecking, kChecking, kVenv, kPackages, kModel, "done"}
            << QStringList{"venv", "pip install faster-whisper soundfile numpy", "probe", "model"} << "";
        // One an earlier version left without the engine is built anew beside it.
        QTest::newRow("half-made environment replaced")
            << true << false << "venv" << QStringList{kChecking, kChecking, kVenv, kPackages, kModel, "done"}
            << QStringList{"probe", "venv", "pip install faster-whisper soundfile numpy", "probe", "model"}
            << "";
        QTest::newRow("speech failure skips Ollama")
            << true << true << "nopython ollama" << QStringList{kChecking, kChecking, kNoPython}
            << QStringList{} << "pythonNotFound";
        QTest::newRow("venv without pip (no python3-venv)")
            << true << false << "nopip"
            << QStringList{kChecking, kChecking, kVenv, "error: Failed to create Python virtual environment"}
            << QStringList{"venv"} << "venvFailed";
        QTest::newRow("packages still not importable")
            << true << false << "badpip"
            << QStringList{kChecking, kChecking, kVenv, kPackages,
                           "error: Failed to install speech recognition packages"}
            << QStringList{"venv", "pip install faster-whisper soundfile numpy", "probe"}
            << "whisperInstallFailed";
        QTest::newRow("half-made environment, packages still not importable")
            << true << false << "venv badpip"
            << QStringList{kChecking, kChecking, kVenv, kPackages,
                           "error: Failed to install speech recognition packages"}
            << QStringList{"probe", "venv", "pip install faster-whisper soundfile numpy", "probe"}
            << "whisperInstallFailed";
    }
    void publishedStates() {
        QFETCH(bool, stt);
        QFETCH(bool, polish);
        QFETCH(QString, present);
        QFETCH(QStringList, states);
        QFETCH(QStringList, runs);
        QFETCH(QString, failure);
        OllamaServer ollama;
        if (present.contains("venv")) writeVenv(true, present.contains("engine"));
        if (!present.contains("nopython"))
            systemPython(!present.contains("nopip"), !present.contains("badpip"));
        LocalSetupService service;
        service.ollamaCandidates = {root() + QStringLiteral("/none/ollama")};
        if (present.contains("ollama")) service.ollamaCandidates << installedOllama();
        StateLog log(service);

        QVERIFY(runTask(service.setupLocalMode(stt, polish)).ok());
        QCOMPARE(log.seen, states);
        QCOMPARE(pythonRuns(), runs);
        // mid(7) drops the 7 characters of "error: ", so the row's last state gives the expected
        // error text.
        QCOMPARE(service.state(),
                 failure.isEmpty() ? SetupState::done() : SetupState::error(states.last().mid(7)));
        // Ollama is asked only when polishing was wanted and the speech part went through.
        QCOMPARE(ollama.http.requests().isEmpty(), !polish || !failure.isEmpty());

        const QStringList messages = fake->logMessages();
        QCOMPARE(messages.first(), QStringLiteral("LocalSetup: starting (stt=%1, polish=%2)")
                                       .arg(stt ? "true" : "false", polish ? "true" : "false"));
        QCOMPARE(messages.last(), failure.isEmpty() ? QStringLiteral("LocalSetup: complete!")
                                                    : QStringLiteral("LocalSetup: FAILED — ") + failure);

        // Only an environment that imports the engine is put in place; nothing
        // of a failed build stays beside it.
        const bool inPlace = present.contains("venv") || (stt && failure.isEmpty());
        QCOMPARE(QDir(support()).entryList({QStringLiteral("venv*")}, QDir::AllEntries | QDir::Hidden),
                 inPlace ? QStringList{"venv"} : QStringList{});
        // After a speech run, the answer follows its success; a successful one also passes a fresh
        // import probe.
        if (stt) QCOMPARE(service.isSpeechEngineInstalled(), failure.isEmpty());
        if (stt && failure.isEmpty()) QCOMPARE(runTask(service.isWhisperInstalled()).value, true);
    }

    // A run that fails after the environment's interpreter was made leaves
    // nothing in place that counts as installed; Retry builds it anew, also
    // over what an interrupted run left in the staging folder.
    void aFailedInstallIsNotTakenAsInstalled() {
        systemPython(true, false); // offline: pip installs nothing
        LocalSetupService service;
        StateLog log(service);
        QVERIFY(runTask(service.setupLocalMode(true, false)).ok());
        QCOMPARE(service.state(), SetupState::error("Failed to install speech recognition packages"));
        QVERIFY(!QFileInfo::exists(service.venvPythonPath()));
        QVERIFY(!QFileInfo::exists(service.venvStagingDir()));
        QVERIFY(!service.isSpeechEngineInstalled());

        // An interrupted run's half-built environment, with a link out of it.
        writeFakeProgram(service.venvStagingDir() + QStringLiteral("/bin/python3"), venvPython());
        // The link in the staging folder points at a folder of the test's own, which must still
        // hold "mine" after the staging folder is removed.
        file(QStringLiteral("keep/precious"), "mine", false);
        QVERIFY(
            QFile::link(root() + QStringLiteral("/keep"), service.venvStagingDir() + QStringLiteral("/out")));
        systemPython(); // back online
        log.seen.clear();
        QVERIFY(runTask(service.setupLocalMode(true, false)).ok());
        QCOMPARE(log.seen, (QStringList{kChecking, kChecking, kVenv, kPackages, kModel, "done"}));
        QVERIFY(QFileInfo::exists(service.venvPythonPath()));
        QVERIFY(!QFileInfo::exists(service.venvStagingDir()));
        // Neither the staging folder nor its link may survive inside the environment that was put
        // in place.
        QVERIFY(!QFileInfo::exists(service.venvDir() + QStringLiteral("/out")));
        QCOMPARE(readAll(root() + QStringLiteral("/keep/precious")), QByteArray("mine"));
        QVERIFY(service.isSpeechEngineInstalled());
        // The environment is created in the staging folder and only then moved to venvDir.
        QVERIFY(fake->logMessages().contains("LocalSetup: Creating venv at " + service.venvStagingDir()));
        QVERIFY(fake->logMessages().contains("LocalSetup: Python environment moved into place at " +
                                             service.venvDir()));
    }

    // What a quit during an install left in the staging folder goes at the
    // next launch, never what a link in it points at; while a run is under
    // way the folder is the run's own.
    void aLeftoverStagingFolderIsRemovedAtLaunch() {
        LocalSetupService service;
        const QString staging = service.venvStagingDir();
        writeFakeProgram(staging + QStringLiteral("/bin/python3"), venvPython());
        file(QStringLiteral("keep/precious"), "mine", false);
        QVERIFY(QFile::link(root() + QStringLiteral("/keep"), staging + QStringLiteral("/out")));

        OllamaServer ollama;
        // Ollama stays down, so the run sits in its wait loop; with the manual clock it stops at
        // its first sleep.
        ollama.runningFrom = 0;
        fake->clock->manual = true; // the run waits in its first sleep until the clock moves
        service.ollamaCandidates = {installedOllama()};
        bool done = false;
        const auto run = [&]() -> QCoro::Task<> {
            co_await service.setupLocalMode(false, true);
            done = true;
        };
        auto running = run();
        QTRY_COMPARE(fake->clock->sleeps.size(), 1);
        // While the run is under way, removeStagingLeftover leaves the staging folder as it is.
        service.removeStagingLeftover();
        QVERIFY(QFileInfo::exists(staging + QStringLiteral("/bin/python3")));
        ollama.runningFrom = 1;
        // The server now answers 200 and the clock moves 1 s, so the run's next probe succeeds and
        // the run finishes.
        fake->clock->advance(1);
        QTRY_VERIFY(done);

        service.removeStagingLeftover();
        // The folder itself is gone, not replaced by a link, and the folder its link pointed at is
        // untouched.
        QVERIFY(!QFileInfo::exists(staging));
        QVERIFY(!QFileInfo(staging).isSymLink());
        QCOMPARE(readAll(root() + QStringLiteral("/keep/precious")), QByteArray("mine"));
        QVERIFY(fake->logMessages().contains(
            QStringLiteral("LocalSetup: removed what an interrupted install left at ") + staging));
        // Nothing there: nothing to do, nothing said.
        const int lines = int(fake->logMessages().size());
        service.removeStagingLeftover();
        QCOMPARE(int(fake->logMessages().size()), lines);
    }

    // An environment in place that was never probed in this process counts as
    // installed until its probe, started on the first question, answers.
    void theEnvironmentInPlaceIsProbedOnce_data() {
        QTest::addColumn<bool>("engine");
        QTest::newRow("half-made") << false;
        QTest::newRow("whole") << true;
    }
    void theEnvironmentInPlaceIsProbedOnce() {
        QFETCH(bool, engine);
        LocalSetupService service;
        // With no environment there, the answer is false at once and no probe runs.
        QVERIFY(!service.isSpeechEngineInstalled()); // nothing there: no probe
        writeVenv(true, engine);
        QSignalSpy checked(&service, &LocalSetupService::installChecked);
        // The first question answers true and starts the probe; installChecked is emitted when the
        // probe answers.
        QVERIFY(service.isSpeechEngineInstalled());
        QVERIFY(checked.wait());
        QCOMPARE(service.isSpeechEngineInstalled(), engine);
        // Asked again after the answer, the stored result is used: still one probe run and one
        // signal.
        QCOMPARE(service.isSpeechEngineInstalled(), engine);
        QCOMPARE(pythonRuns(), QStringList{"probe"});
        QCOMPARE(checked.size(), 1);
    }

    // A dictation that meets an environment not probed yet waits for the
    // probe's answer; dictations and the settings asking meanwhile share the
    // one probe, and its answer serves every later question.
    void aDictationWaitsForTheProbe_data() {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("settingsFirst");
        QTest::newRow("half-made") << false << false;
        QTest::newRow("half-made, settings asked first") << false << true;
        QTest::newRow("whole") << true << false;
    }
    void aDictationWaitsForTheProbe() {
        QFETCH(bool, engine);
        QFETCH(bool, settingsFirst);
        LocalSetupService service;
        writeVenv(true, engine);
        QSignalSpy checked(&service, &LocalSetupService::installChecked);
        // In this row the settings' question starts the probe before either dictation asks, and
        // the dictations still wait on that same probe.
        if (settingsFirst) QVERIFY(service.isSpeechEngineInstalled());
        std::optional<bool> first;
        std::optional<bool> second;
        const auto ask = [](LocalSetupService* asked, std::optional<bool>* answer) -> QCoro::Task<> {
            *answer = co_await asked->speechEngineMayRun();
        };
        auto asking = ask(&service, &first);
        auto askingToo = ask(&service, &second);
        // Neither is answered right after the calls, because the probe is a child process the
        // event loop has to wait for.
        QVERIFY(!first && !second);
        QVERIFY(service.isSpeechEngineInstalled()); // not answered yet
        QTRY_VERIFY_WITH_TIMEOUT(first && second, 60000);
        QCOMPARE(*first, engine);
        QCOMPARE(*second, engine);
        // A later call is served by the stored answer; pythonRuns stays at one probe.
        QCOMPARE(runTask(service.speechEngineMayRun()).value, engine);
        QCOMPARE(service.isSpeechEngineInstalled(), engine);
        QCOMPARE(pythonRuns(), QStringList{"probe"});
        QCOMPARE(checked.size(), 1);
    }

    // A probe that answers after the installer has put a new environment in
    // place speaks of the old one: it is not taken.
    void aLateProbeOfAReplacedEnvironmentIsNotTaken() {
        writeVenv(true, false);
        systemPython();
        // A half-made environment whose first probe answers only once released.
        const QByteArray r = root().toUtf8();
        // The first run of this interpreter creates "held", then waits for "release" for up to
        // 1000 rounds of 0.01 s (about 10 s). Every run then reports the module as missing; later
        // runs skip the wait because "held" exists.
        writeFakeProgram(support() + QStringLiteral("/venv/bin/python3"),
                         "#!/bin/sh\nif [ ! -e '" + r + "/held' ]; then touch '" + r +
                             "/held'\n"
                             "  for i in $(seq 1000); do [ -e '" +
                             r +
                             "/release' ] && break; sleep 0.01; done\nfi\n"
                             "echo \"ModuleNotFoundError: No module named 'faster_whisper'\" >&2; exit 1\n");
        LocalSetupService service;
        QSignalSpy checked(&service, &LocalSetupService::installChecked);
        // Starts the held probe of the half-made environment.
        QVERIFY(service.isSpeechEngineInstalled());
        QTRY_VERIFY(QFileInfo::exists(root() + QStringLiteral("/held")));
        // Meanwhile the installer probes the old environment itself, builds a new one and puts it
        // in place.
        QVERIFY(runTask(service.setupLocalMode(true, false)).ok());
        QCOMPARE(service.state(), SetupState::done());
        QCOMPARE(checked.size(), 2); // the installer's probe of the old one, and the new one placed
        // Releasing makes the first probe answer "not installed", which emits installChecked a
        // third time; that answer is dropped and the new environment still counts.
        file(QStringLiteral("release"), "", false);
        QTRY_COMPARE(checked.size(), 3);
        QVERIFY(service.isSpeechEngineInstalled());
    }

    // The whole road from nothing: environment, packages, model, then Ollama
    // from the release downloads, its server and its model.
    void wholeInstallFromNothing() {
        if (archiveName.isEmpty()) QSKIP("Ollama publishes no build for this CPU");
        const QString python = systemPython();
        OllamaServer ollama;
        ollama.runningFrom = 3; // up after the launch and two waits
        // An empty model list makes the installer pull.
        ollama.models = R"({"models":[]})";
        ReleaseServer releases;
        const QByteArray archive =
            makeArchive({{QStringLiteral("bin/ollama"),
                          "#!/bin/sh\necho \"$*\" > '" + root().toUtf8() + "/ollama-args'\n"},
                         {QStringLiteral("lib/ollama/libggml.so"), "lib"}});
        releases.routes[ReleaseServer::path("latest/download/" + archiveName)] =
            releases.redirectTo("download/v0.9.1/" + archiveName);
        releases.routes[ReleaseServer::path("download/v0.9.1/" + archiveName)] = {200, archive};
        // The checksum list holds another file's line before the archive's, so the archive's
        // digest has to be found by its name.
        releases.routes[ReleaseServer::path("download/v0.9.1/sha256sum.txt")] = {
            200, "0000000000000000000000000000000000000000000000000000000000000000  ./ollama-darwin.tgz\n" +
                     sha256Hex(archive) + "  ./" + archiveName.toUtf8() + "\n"};
        RecordingSetup service;
        StateLog log(service);

        QVERIFY(runTask(service.setupLocalMode(true, true)).ok());
        QCOMPARE(log.seen, (QStringList{kChecking, kChecking, kVenv, kPackages, kModel, kOllama,
                                        kInstallOllama, kStarting, kPulling, "done"}));
        // The package install gets half an hour; the other children keep their limits.
        QCOMPARE(service.runs,
                 (QStringList{"python3 -m 120", "pip3 install 1800", "python3 -c 120", "python3 -c 600"}));
        // Canonical paths are compared, so the answer may reach the installed program through
        // links.
        QCOMPARE(QFileInfo(service.findOllama().value_or(QString())).canonicalFilePath(),
                 QFileInfo(support() + QStringLiteral("/ollama/bin/ollama")).canonicalFilePath());
        QVERIFY(QFile::exists(support() + QStringLiteral("/ollama/lib/ollama/libggml.so")));
        QTRY_COMPARE(readAll(root() + QStringLiteral("/ollama-args")), QByteArray("serve\n"));
        // runningFrom = 3: the probe before the launch gets 500, the probe after the first 1 s
        // wait gets 500, and the one after the second gets 200, hence two sleeps.
        QCOMPARE(fake->clock->sleeps, (QList<double>{1.0, 1.0}));
        QCOMPARE(ollama.pulls(), 1);
        // The last request the server saw is the pull.
        const LocalHttpRequest pull = ollama.http.requests().last();
        QCOMPARE(pull.method, QByteArray("POST"));
        QCOMPARE(pull.header("content-type"), QByteArray("application/json"));
        QCOMPARE(QJsonDocument::fromJson(pull.body).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"name":"qwen2.5:3b"})"));

        const QStringList expected{
            "LocalSetup: starting (stt=true, polish=true)",
            "LocalSetup: Python found at " + python,
            "LocalSetup: Creating venv at " + service.venvStagingDir(),
            "LocalSetup: venv result: created\\n", // a program's line breaks are escaped in the log
            "LocalSetup: Installing faster-whisper packages...",
            "LocalSetup: pip install result: Successfully installed\\n",
            "LocalSetup: Python environment moved into place at " + service.venvDir(),
            "LocalSetup: Pre-downloading Whisper model...",
            "LocalSetup: Whisper model ready",
            "LocalSetup: Installing Ollama...",
            "LocalSetup: Ollama v0.9.1 downloaded and verified",
            "LocalSetup: Ollama installed to " + service.ollamaInstallDir(),
            "LocalSetup: Starting Ollama...",
            "LocalSetup: ollama serve started",
            "LocalSetup: Pulling qwen2.5:3b model...",
            "LocalSetup: Model qwen2.5:3b pulled successfully",
            "LocalSetup: Ollama ready",
            "LocalSetup: complete!",
        };
        QCOMPARE(fake->logMessages(), expected);
    }

    void modelScriptWithoutItsMarkerStillEndsDone() {
        systemPython();
        writeVenv();
        writeFakeProgram(support() + QStringLiteral("/venv/bin/python3"),
                         venvPython("echo 'OSError: no network'; exit 1"));
        LocalSetupService service;
        QVERIFY(runTask(service.setupLocalMode(true, false)).ok());
        QCOMPARE(service.state(), SetupState::done());
        const QStringList log = fake->logMessages();
        const qsizetype warned =
            log.indexOf("LocalSetup: Whisper model download may have failed: OSError: no network\\n");
        QVERIFY2(warned > 0, qPrintable(log.join('\n')));
        QCOMPARE(log.value(warned + 1), QStringLiteral("LocalSetup: Whisper model ready"));
    }

    // The server gets one probe, the launch, 30 probes a second apart (the
    // injected sleep: no real waiting), and a last probe. A server that
    // accepts and then hangs costs each probe its timeout (the injected clock
    // is moved by the shipped timeout per hung probe), and the wait still
    // ends at about 30 s.
    void waitForTheServer_data() {
        QTest::addColumn<int>("runningFrom");
        QTest::addColumn<int>("stallsFrom");
        QTest::addColumn<int>("probes");
        QTest::addColumn<int>("waits");
        QTest::addColumn<QString>("outcome");
        const QString failed = QStringLiteral("error: Failed to start Ollama. Please start it manually.");
        // The probe before the launch, 30 probes each after a 1 s wait, and a closing probe make
        // 32.
        QTest::newRow("never comes up") << 0 << 0 << 32 << 30 << failed;
        QTest::newRow("up at the 30th wait") << 31 << 0 << 33 << 30 << "done"; // + the model list
        // runningFrom 3: 500 before the launch, 500 after the first wait, 200 after the second;
        // the closing probe and the model list bring the count to 5.
        QTest::newRow("up at the second wait") << 3 << 0 << 5 << 2 << "done";
        // From the second request on, every probe hangs; the clock moves by the shipped probe
        // timeout per hang as well as 1 s per wait, so only 10 waits fit, giving 1 + 10 + 1
        // requests.
        QTest::newRow("hangs once started") << 0 << 2 << 12 << 10 << failed;
    }
    void waitForTheServer() {
        QFETCH(int, runningFrom);
        QFETCH(int, stallsFrom);
        QFETCH(int, probes);
        QFETCH(int, waits);
        QFETCH(QString, outcome);
        OllamaServer ollama;
        ollama.runningFrom = runningFrom;
        ollama.stallsFrom = stallsFrom;
        LocalSetupService service;
        // Read before the override below, so the fake clock is charged the shipped timeout while a
        // hung probe here really waits only 100 ms.
        const double probeCost = std::chrono::duration<double>(service.startProbeTimeout).count();
        ollama.onStall = [&] { fake->clock->advance(probeCost); };
        service.startProbeTimeout = 100ms; // what a hung probe really waits here
        service.ollamaCandidates = {installedOllama()};
        StateLog log(service);
        double started = 0;
        // Notes the fake time at which startingOllama is published; waited then measures fake
        // seconds from there and must stay at or under 33.
        connect(&service, &LocalSetupService::stateChanged, this, [&] {
            if (service.state() == SetupState::installing(SetupStep::startingOllama))
                started = fake->clock->now();
        });
        QVERIFY(runTask(service.setupLocalMode(false, true)).ok());
        QCOMPARE(log.seen, (QStringList{kChecking, kOllama, kStarting, outcome}));
        QCOMPARE(ollama.listRequests, probes);
        QCOMPARE(fake->clock->sleeps, QList<double>(waits, 1.0));
        const double waited = fake->clock->now() - started;
        QVERIFY2(waited <= 33, qPrintable(QString::number(waited)));
        QTRY_COMPARE(readAll(root() + QStringLiteral("/ollama-args")), QByteArray("serve\n"));
        if (outcome != "done")
            QCOMPARE(fake->logMessages().last(), QStringLiteral("LocalSetup: FAILED — ollamaStartFailed"));
    }

    void modelPull_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("logged");
        // The 404 body becomes the error text; in a 200 stream, an error line ends the pull with
        // that line's message; status lines alone end done. The log quotes the message inside
        // modelPullFailed(...).
        QTest::newRow("404 with its body")
            << 404 << QByteArray("pull model manifest: file does not exist")
            << "error: Failed to download language model: pull model manifest: file does not exist"
            << "LocalSetup: FAILED — modelPullFailed(\"pull model manifest: file does not exist\")";
        QTest::newRow("200 with an error line")
            << 200
            << QByteArray("{\"status\":\"pulling manifest\"}\n{\"status\":\"pulling "
                          "5ee4f07cdb9b\",\"completed\":1}\n"
                          "{\"error\":\"max retries exceeded: connection reset\"}\n")
            << "error: Failed to download language model: max retries exceeded: connection reset"
            << "LocalSetup: FAILED — modelPullFailed(\"max retries exceeded: connection reset\")";
        QTest::newRow("200 clean") << 200
                                   << QByteArray(
                                          "{\"status\":\"pulling manifest\"}\n{\"status\":\"verifying sha256 "
                                          "digest\"}\n{\"status\":\"success\"}\n")
                                   << "done"
                                   << "LocalSetup: complete!";
    }
    void modelPull() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, logged);
        OllamaServer ollama;
        // A list without the wanted model, so a pull is made.
        ollama.models = R"({"models":[{"name":"llama3:8b"}]})";
        ollama.pull = LocalHttpResponse(status, body);
        LocalSetupService service;
        service.ollamaCandidates = {installedOllama()};
        StateLog log(service);
        QVERIFY(runTask(service.setupLocalMode(false, true)).ok());
        QCOMPARE(log.seen, (QStringList{kChecking, kOllama, kPulling, outcome}));
        QCOMPARE(ollama.pulls(), 1);
        const QStringList messages = fake->logMessages();
        QCOMPARE(messages.last(), logged);
        QCOMPARE(messages.contains("LocalSetup: Model qwen2.5:3b pulled successfully"), outcome == "done");
    }

    // A pull's progress is taken line by line as it comes and none of it is
    // kept, however long the download runs.
    void pullKeepsNoneOfItsProgress() {
        OllamaServer ollama;
        const QByteArray line = R"({"status":"pulling 5ee4f07cdb9b","completed":1})"
                                "\n";
        const QByteArray piece = line.repeated(100);
        // Each line is 48 bytes with its newline, so a piece is 4,800 bytes, and 3000 pieces make
        // 14,400,000 bytes and 300,000 lines, still under the 64 MB bound of a whole stream.
        const qint64 total = piece.size() * 3000; // over 10 MB
        ollama.pull = LocalHttpResponse::endless(200, piece, total);
        qint64 lines = 0;
        bool allWhole = true;
        const auto onLine = [&](QByteArrayView l) {
            ++lines;
            // Each line is passed without its newline, and no line may arrive cut or joined to
            // another.
            allWhole = allWhole && l == QByteArrayView(line).chopped(1);
        };
        const auto out =
            runTask(PeerRequests::ollamaPull(QStringLiteral("qwen2.5:3b"), HttpTimeouts(30s, 0ms), onLine));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->status, 200);
        // The body stays empty: the progress lines went to onLine and none of them were kept.
        QCOMPARE(out.value->body, QByteArray());
        QCOMPARE(lines, total / line.size());
        QVERIFY(allWhole);
    }

    // Progress that never ends, in whole lines sent faster than they are read,
    // is given up at the bound of the whole stream.
    void pullWhoseProgressNeverEnds() {
        OllamaServer ollama;
        // Each line is a little over 64 KiB, under the 1 MB line bound, so only the whole-stream
        // bound can stop this.
        const QByteArray line = "{\"status\":\"pulling " + QByteArray(64 << 10, 'p') + "\"}\n";
        constexpr qint64 stop = 128 << 20; // past the bound of the whole stream
        ollama.pull = LocalHttpResponse::endless(200, line, stop);
        qint64 lines = 0;
        const auto onLine = [&](QByteArrayView) { ++lines; };
        const auto out =
            runTask(PeerRequests::ollamaPull(QStringLiteral("qwen2.5:3b"), HttpTimeouts(30s, 0ms), onLine));
        QVERIFY(!out.ok());
        QCOMPARE(out.errorText(),
                 QStringLiteral("The server's reply was too large (over 64 MB of progress)"));
        // Lines were delivered before the stream was given up.
        QVERIFY(lines > 0);
        QTRY_COMPARE_WITH_TIMEOUT(ollama.http.streamsEnded().size(), 1, 60000);
    }

    // A progress line that never ends is given up at its bound, whatever the status.
    void pullLineWithoutEnd_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404") << 404;
    }
    void pullLineWithoutEnd() {
        QFETCH(int, status);
        OllamaServer ollama;
        ollama.models = R"({"models":[]})";
        // 64 KiB pieces of 'x' with no newline build one line that passes 1 MB; 200 and 404 fail
        // the same way.
        ollama.pull = LocalHttpResponse::endless(status, QByteArray(64 << 10, 'x'), endlessStop);
        LocalSetupService service;
        service.ollamaCandidates = {installedOllama()};
        StateLog log(service);
        QVERIFY(runTask(service.setupLocalMode(false, true)).ok());
        const QString reason = QStringLiteral("The server's reply was too large (a line over 1 MB)");
        QCOMPARE(log.seen, (QStringList{kChecking, kOllama, kPulling, "error: " + reason}));
        QCOMPARE(fake->logMessages().last(), "LocalSetup: FAILED — " + reason);
        QTRY_COMPARE_WITH_TIMEOUT(ollama.http.streamsEnded().size(), 1, 60000);
    }

    // Ollama from the release downloads, over a copy installed before: any
    // failure leaves that copy as it was, and nothing of the attempt behind.
    void ollamaArchive_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("good") << "good"
                              << "done";
        QTest::newRow("wrong digest") << "wrong digest"
                                      << "error: Failed to install Ollama";
        QTest::newRow("no bin/ollama") << "no program"
                                       << "error: Failed to install Ollama";
        QTest::newRow("not an archive") << "garbage"
                                        << "error: Failed to install Ollama";
        QTest::newRow("truncated download") << "truncated"
                                            << "error: The network connection was lost";
        QTest::newRow("latest moves on after the download") << "latest moves"
                                                            << "done";
        QTest::newRow("redirect to another tag") << "other tag"
                                                 << "error: Failed to install Ollama";
        QTest::newRow("not redirected to a release") << "no redirect"
                                                     << "error: Failed to download Ollama";
        QTest::newRow("archive missing") << "404"
                                         << "error: Failed to download Ollama";
        QTest::newRow("checksums missing") << "no checksums"
                                           << "error: Failed to download Ollama";
    }
    void ollamaArchive() {
        QFETCH(QString, variant);
        QFETCH(QString, outcome);
        if (archiveName.isEmpty()) QSKIP("Ollama publishes no build for this CPU");
        OllamaServer ollama;
        ReleaseServer releases;
        const QByteArray good = makeArchive({{QStringLiteral("bin/ollama"), "#!/bin/sh\necho new\n"},
                                             {QStringLiteral("lib/ollama/libggml.so"), "lib"}});
        QByteArray served = good;
        if (variant == "no program") served = makeArchive({{QStringLiteral("lib/ollama/libggml.so"), "lib"}});
        if (variant == "garbage") served = QByteArray(4096, 'x');
        const QByteArray name = archiveName.toUtf8();
        // The checksum list names another archive before this one, both with the same digest.
        const auto list = [&](const QByteArray& digest) {
            return LocalHttpResponse{200, digest + "  ./ollama-linux-other.tar.zst\n" + digest + "  ./" +
                                              name + "\n"};
        };
        // QHash::operator[] inserts a default response when the path has no route yet, so the
        // variants below can assign to it.
        const auto at = [&](const QString& rest) -> LocalHttpResponse& {
            return releases.routes[ReleaseServer::path(rest)];
        };
        // "other tag" sends the archive download to v0.9.2, whose checksum list holds the digest
        // of other bytes, so the check fails.
        const QString tag = variant == "other tag" ? QStringLiteral("v0.9.2") : QStringLiteral("v0.9.1");
        at("latest/download/" + archiveName) = releases.redirectTo("download/" + tag + "/" + archiveName);
        at("download/" + tag + "/" + archiveName) = {200, served};
        at("download/v0.9.1/sha256sum.txt") = list(sha256Hex(served));
        at("download/v0.9.2/sha256sum.txt") = list(sha256Hex("another build"));
        // What "latest" names by the time the checksums are fetched.
        at("latest/download/sha256sum.txt") = releases.redirectTo("download/v0.9.2/sha256sum.txt");
        if (variant == "wrong digest") at("download/v0.9.1/sha256sum.txt") = list(sha256Hex("tampered"));
        // The reply stops halfway through the archive, which the service reports as a lost
        // connection.
        if (variant == "truncated") at("download/v0.9.1/" + archiveName).cutAfter = served.size() / 2;
        // "latest" answers 200 directly with no redirect, so no tag is known and the download
        // counts as failed.
        if (variant == "no redirect") at("latest/download/" + archiveName) = {200, served};
        if (variant == "404") at("download/v0.9.1/" + archiveName) = LocalHttpResponse(404, "Not Found");
        if (variant == "no checksums")
            releases.routes.remove(ReleaseServer::path("download/v0.9.1/sha256sum.txt"));

        LocalSetupService service;
        const QString previous = service.ollamaInstallDir() + QStringLiteral("/bin/ollama");
        writeFakeProgram(previous, "#!/bin/sh\necho old\n");
        service.ollamaCandidates = {root() + QStringLiteral("/none/ollama")}; // the old copy counts as gone
        StateLog log(service);

        QVERIFY(runTask(service.setupLocalMode(false, true)).ok());
        QCOMPARE(log.seen, (QStringList{kChecking, kOllama, kInstallOllama, outcome}));
        QCOMPARE(releases.paths().first(), ReleaseServer::path("latest/download/" + archiveName));
        if (variant == "latest moves")
            QVERIFY(releases.paths().contains(ReleaseServer::path("download/v0.9.1/sha256sum.txt")));
        // The earlier copy is replaced only on success; any failure leaves it byte for byte.
        QCOMPARE(readAll(previous), outcome == "done" ? QByteArray("#!/bin/sh\necho new\n")
                                                      : QByteArray("#!/bin/sh\necho old\n"));
        if (outcome == "done") QVERIFY(QFile::exists(service.ollamaInstallDir() + "/lib/ollama/libggml.so"));
        // No staging folder, no aside copy, no downloaded archive left.
        QCOMPARE(QDir(support()).entryList({QStringLiteral("ollama*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList{"ollama"});
        QCOMPARE(QDir(fake->locations->tempDir())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{});
    }

    void failedSwapKeepsThePreviousInstall() {
        const QString target = root() + QStringLiteral("/ollama");
        writeFakeProgram(target + QStringLiteral("/bin/ollama"), "old");
        // The staging folder does not exist: the error names it, and the target and its neighbours
        // are as before.
        const auto error = FolderSwap::replace(root() + QStringLiteral("/staging-gone"), target);
        QVERIFY(error);
        QVERIFY2(error->contains(QStringLiteral("staging-gone")), qPrintable(*error));
        QCOMPARE(readAll(target + QStringLiteral("/bin/ollama")), QByteArray("old"));
        QCOMPARE(QDir(root()).entryList({QStringLiteral("ollama*")}, QDir::AllEntries),
                 QStringList{"ollama"});

        const QString staged = root() + QStringLiteral("/staged");
        writeFakeProgram(staged + QStringLiteral("/bin/ollama"), "new");
        // nullopt means success; the staged folder is moved into place, so it no longer exists
        // afterwards.
        QCOMPARE(FolderSwap::replace(staged, target), std::nullopt);
        QCOMPARE(readAll(target + QStringLiteral("/bin/ollama")), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(staged));
        QCOMPARE(QDir(root()).entryList({QStringLiteral("ollama*")}, QDir::AllEntries),
                 QStringList{"ollama"});
        // Into a place where nothing was.
        writeFakeProgram(staged + QStringLiteral("/bin/ollama"), "first");
        QCOMPARE(FolderSwap::replace(staged, root() + QStringLiteral("/fresh")), std::nullopt);
        QCOMPARE(readAll(root() + QStringLiteral("/fresh/bin/ollama")), QByteArray("first"));
        // Over a link to a folder: the link goes, never what it points at.
        file(QStringLiteral("elsewhere/mine"), "mine", false);
        QVERIFY(QFile::link(root() + QStringLiteral("/elsewhere"), root() + QStringLiteral("/linked")));
        writeFakeProgram(staged + QStringLiteral("/bin/ollama"), "new");
        QCOMPARE(FolderSwap::replace(staged, root() + QStringLiteral("/linked")), std::nullopt);
        QCOMPARE(readAll(root() + QStringLiteral("/linked/bin/ollama")), QByteArray("new"));
        QCOMPARE(readAll(root() + QStringLiteral("/elsewhere/mine")), QByteArray("mine"));
        // Removing a path that does not exist is no error.
        QCOMPARE(FileTree::remove(root() + QStringLiteral("/nothing-here")), std::nullopt);
    }

    void aSecondCallWhileRunningIsIgnored() {
        OllamaServer ollama;
        ollama.runningFrom = 0;
        fake->clock->manual = true; // the run waits in its first sleep until the clock moves
        LocalSetupService service;
        service.ollamaCandidates = {installedOllama()};
        StateLog log(service);
        bool firstDone = false;
        const auto body = [&]() -> QCoro::Task<> {
            co_await service.setupLocalMode(false, true);
            firstDone = true;
        };
        auto first = body();
        QTRY_COMPARE(fake->clock->sleeps.size(), 1);

        QVERIFY(runTask(service.setupLocalMode(true, true)).ok()); // returns at once
        // The second call published nothing; the states are still those of the first run, waiting
        // in its sleep.
        QCOMPARE(log.seen, (QStringList{kChecking, kOllama, kStarting}));
        QVERIFY(fake->logMessages().contains("LocalSetup: a setup is already running, request ignored"));

        ollama.runningFrom = 1;
        fake->clock->advance(1);
        QTRY_VERIFY(firstDone);
        QCOMPARE(log.seen, (QStringList{kChecking, kOllama, kStarting, "done"}));
        // And once it has ended, a new call runs again.
        QVERIFY(runTask(service.setupLocalMode(false, true)).ok());
        // mid(4) skips the first run's four states. Ollama is up by now, so the new run does not
        // publish kStarting.
        QCOMPARE(log.seen.mid(4), (QStringList{kChecking, kOllama, "done"}));
    }

    // A probe under way when the app quits is ended by the network: that is no
    // answer about Ollama, so no caller takes it for "not running" (and starts
    // it). Last: from the quit on, this process sends no more requests.
    void aProbeTheQuitEndsIsNoAnswer() {
        LocalHttpServer http;
        // The server holds the request and never answers it.
        http.enqueue(LocalHttpResponse::never());
        Endpoints::get().ollama = http.url();
        LocalSetupService service;
        std::optional<bool> answer;
        QString failure;
        probeInto(&service, &answer, &failure);
        // The request is in flight before the quit is queued.
        QTRY_COMPARE_WITH_TIMEOUT(http.heldCount(), 1, 60000);
        // exec runs the event loop until this queued quit; the held request is then ended by the
        // network, and the probe throws instead of answering.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCOMPARE(QCoreApplication::exec(), 0);
        // No answer was taken from the ended request, only the failure text.
        QCOMPARE(answer, std::nullopt);
        QCOMPARE(failure, QStringLiteral("The network request was ended: the app is quitting"));
    }
};

QTEST_MAIN(TestLocalSetupService)
#include "tst_localsetupservice.moc"
