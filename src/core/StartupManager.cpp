/*
 * Runs the launch sequence once, one second after construction and after the settings keys are
 * loaded, and routes scheme links to file jobs. Links that arrive before setupURLHandler are held
 * in pendingURLs_ and replayed in order. After that, handleURL posts each file path to processFile
 * on a later main-thread event, counting it in handingOn_ until then. filesNotStarted adds these
 * counts to the steps' own waiting count; hasRoom and the quit log both read it.
 */
#include "core/StartupManager.h"
#include "base/MainThread.h"

#include "base/Log.h"
#include "base/TerminationSignals.h"
#include "core/URLRequest.h"
#include "engines/Providers.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The QPointer notices a manager destroyed during the sleep or the settings wait. It is checked
// after each suspension, so run is skipped for a dead manager.
QCoro::Task<> startAfterDelay(QPointer<StartupManager> self, std::function<QCoro::Task<>()> waitForSettings,
                              std::function<void(StartupManager*)> run) {
    co_await Platform::get<Clock>().sleep(1.0);
    if (!self) co_return;
    if (waitForSettings) co_await waitForSettings();
    if (self) run(self.data());
}

// The daemon starts only when the probe answers false. A probe that throws leaves everything as it
// is.
QCoro::Task<> autoStartOllama(StartupManager::Steps steps) {
    bool running = false;
    try {
        running = co_await steps.isOllamaRunning();
    } catch (...) {
        co_return; // the probe ended with the app's quit: nothing is started
    }
    if (!running) {
        Log::write(QStringLiteral("Auto-starting Ollama..."));
        steps.startOllamaDaemon();
    }
}
} // namespace

namespace {
std::function<StartupManager::Steps()>& stepsFactory() {
    static std::function<StartupManager::Steps()> f;
    return f;
}
} // namespace

void StartupManager::setDefaultSteps(std::function<Steps()> factory) {
    stepsFactory() = std::move(factory);
}

StartupManager& StartupManager::shared() {
    // The instance is built on the first call only, so a factory set later has no effect. With no
    // factory, every step is an empty function.
    static StartupManager* instance = new StartupManager(stepsFactory() ? stepsFactory()() : Steps{});
    return *instance;
}

StartupManager::StartupManager(Steps steps, QObject* parent) : QObject(parent), steps_(std::move(steps)) {
    if (auto* app = QCoreApplication::instance()) {
        // A launch was told each of them was taken: none goes unaccounted.
        connect(app, &QCoreApplication::aboutToQuit, this, &StartupManager::logNotStarted);
        TerminationSignals::atExitWhileRunning(this, [this] { logNotStarted(); });
    }
    startAfterDelay(QPointer<StartupManager>(this), steps_.waitForSettings,
                    [](StartupManager* m) { m->performStartup(); });
}

void StartupManager::performStartup() {
    Log::write(QStringLiteral("=== STARTUP v2.0 ==="));
    Log::write(QStringLiteral("Accessibility: %1, Mic: %2")
                   .arg(boolText(steps_.accessibilityGranted()), boolText(steps_.micPermissionGranted())));
    steps_.connectHotkey();
    steps_.startHotkey();
    steps_.installQuickActions();
    steps_.removeInstallLeftovers();
    steps_.removeJobLeftovers();
    // Held links are replayed here, so each is handed on only after removeJobLeftovers has run.
    setupURLHandler();
    steps_.setReady();
    Log::write(QStringLiteral("Ready!"));
    steps_.checkForUpdate();
    if (Providers::chosen(EngineKind::TextGeneration, steps_.polishProvider()).isLocal) {
        // Queued behind the rest of the sequence.
        MainThread::post(this, [steps = steps_]() { autoStartOllama(steps); });
    }
    if (!steps_.hasCompletedOnboarding()) {
        steps_.showOnboarding();
        Log::write(QStringLiteral("Onboarding panel shown"));
    }
    emit startupFinished();
}

void StartupManager::setupURLHandler() {
    if (!steps_.registerUrlScheme())
        Log::write(QStringLiteral("URL handler: could not register the brindlewave scheme with the desktop"));
    // The flag is set even when registration fails, so later links are handled at once instead of
    // being held.
    urlHandlerRegistered_ = true;
    Log::write(QStringLiteral("URL handler registered"));
    // exchange empties pendingURLs_ before replay, so filesNotStarted does not count a link twice
    // while handingOn_ rises.
    const QStringList pending = std::exchange(pendingURLs_, {});
    for (const QString& url : pending)
        handleURL(url);
}

void StartupManager::receiveURL(const QString& url) {
    if (!urlHandlerRegistered_) {
        pendingURLs_.append(url);
        return;
    }
    handleURL(url);
}

void StartupManager::handleURL(const QString& text) {
    const URLRequest request = URLRequest::read(text);
    // Ignored links are not logged. The other rejections log only when logReceived wrote its line,
    // so a flood that LogRun only counts adds no detail lines.
    if (request.outcome == URLRequest::Outcome::Ignored) return;
    const bool logged = logReceived(text);
    if (request.outcome == URLRequest::Outcome::NoPath) {
        if (logged) Log::write(QStringLiteral("No path in URL"));
        return;
    }
    if (request.outcome == URLRequest::Outcome::NotAbsolute) {
        if (logged)
            Log::write(QStringLiteral("URL path is not absolute, ignored: ") + Log::excerpt(request.path));
        return;
    }
    const bool job =
        request.host == QLatin1String("transcribe") || request.host == QLatin1String("transcribe-summarize");
    // The file is counted before posting, so a quit before the posted event still finds it in
    // filesNotStarted.
    if (job) ++handingOn_;
    MainThread::post(this, [this, host = request.host, path = request.path, logged, job]() {
        if (job) {
            --handingOn_;
            steps_.processFile(path);
        } else if (logged) {
            Log::write(QStringLiteral("Unknown URL action: ") + Log::excerpt(host));
        }
    });
}

int StartupManager::filesNotStarted() const {
    // Example: 2 held links, 1 being handed on and 7 from filesWaiting give 10. An unset
    // filesWaiting counts as 0.
    return int(pendingURLs_.size()) + handingOn_ + (steps_.filesWaiting ? steps_.filesWaiting() : 0);
}

void StartupManager::logNotStarted() const {
    const int n = filesNotStarted();
    if (n == 0) return;
    // Example: n = 1 logs "1 queued file not started at quit".
    Log::write(QStringLiteral("File transcription: %1 queued %2 not started at quit")
                   .arg(n)
                   .arg(n == 1 ? QStringLiteral("file") : QStringLiteral("files")));
}

bool StartupManager::logReceived(const QString& url) {
    return received_.write(url, Platform::get<Clock>().now());
}
