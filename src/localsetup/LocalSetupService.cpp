#include "localsetup/LocalSetupService.h"

#include "base/Http.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "base/ProcessRunner.h"
#include "platform/Endpoints.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>

namespace {
std::optional<QString> firstExecutable(const QStringList& candidates) {
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return path;
    }
    return std::nullopt;
}
} // namespace

LocalSetupService& LocalSetupService::shared() {
    static auto* service = new LocalSetupService;
    return *service;
}

LocalSetupService::LocalSetupService(QObject* parent)
    : QObject(parent), appSupportDir_(Platform::get<Locations>().appSupportDir()) {
    QDir().mkpath(appSupportDir_); // a failure shows later, where the folder is used
}

QString LocalSetupService::venvDir() const {
    return appSupportDir_ + QStringLiteral("/venv");
}

QString LocalSetupService::venvPythonPath() const {
    return venvDir() + QStringLiteral("/bin/python3");
}

std::optional<QString> LocalSetupService::findPython() const {
    return firstExecutable(Endpoints::get().pythonCandidates);
}

std::optional<QString> LocalSetupService::findOllama() const {
    return firstExecutable(ollamaCandidates);
}

QCoro::Task<bool> LocalSetupService::isOllamaRunning() {
    try {
        const QNetworkRequest request(QUrl(Endpoints::get().ollama + QStringLiteral("/api/tags")));
        const HttpReply reply = co_await Http::send(request, "GET", {}, probeTimeout);
        co_return reply.status == 200;
    } catch (...) {
        co_return false;
    }
}

void LocalSetupService::startOllamaDaemon() {
    if (const auto program = findOllama()) {
        ProcessRunner::startDetached(*program, {QStringLiteral("serve")});
        Log::write(QStringLiteral("LocalSetup: ollama serve started"));
        return;
    }
    // There is no application bundle to open on Linux: the program is the server.
    Log::write(QStringLiteral("LocalSetup: Ollama is not installed, nothing to start"));
}

QCoro::Task<QString> LocalSetupService::runProcess(QString program, QStringList arguments,
                                                   double timeoutSeconds) {
    ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.output = ProcessSpec::Output::Merged;
    spec.timeLimit = std::chrono::milliseconds(qint64(timeoutSeconds * 1000));
    const ProcessResult result = co_await ProcessRunner::run(spec);
    if (!result.started) co_return QStringLiteral("Error: ") + result.error;
    co_return Utf8::decode(result.standardOutput).value_or(QString());
}
