#include "core/StartupManager.h"
#include "base/MainThread.h"

#include "base/Log.h"
#include "base/URLQueryItems.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

namespace {
// The host exactly as written: QUrl lower-cases host names, and the host is
// compared case-sensitively.
QString rawHost(const QString& text) {
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0) return QString();
    qsizetype end = text.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype i = text.indexOf(stop, start + 3);
        if (i >= 0 && i < end) end = i;
    }
    QString authority = text.mid(start + 3, end - start - 3);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) authority = authority.mid(at + 1);
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0 && !authority.contains(u']')) authority = authority.left(colon);
    return QUrl::fromPercentEncoding(authority.toUtf8());
}

QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QCoro::Task<> startAfterDelay(QPointer<StartupManager> self, std::function<QCoro::Task<>()> waitForSettings,
                              std::function<void(StartupManager*)> run) {
    co_await Platform::get<Clock>().sleep(1.0);
    if (!self) co_return;
    if (waitForSettings) co_await waitForSettings();
    if (self) run(self.data());
}

QCoro::Task<> autoStartOllama(StartupManager::Steps steps) {
    const bool running = co_await steps.isOllamaRunning();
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
    static StartupManager* instance = new StartupManager(stepsFactory() ? stepsFactory()() : Steps{});
    return *instance;
}

StartupManager::StartupManager(Steps steps, QObject* parent) : QObject(parent), steps_(std::move(steps)) {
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
    setupURLHandler();
    steps_.setReady();
    Log::write(QStringLiteral("Ready!"));
    steps_.checkForUpdate();
    if (steps_.polishProvider() == QLatin1String("ollama")) {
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
    urlHandlerRegistered_ = true;
    Log::write(QStringLiteral("URL handler registered"));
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
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) return;
    Log::write(QStringLiteral("URL received: ") + text);
    const QString host = rawHost(text);
    const auto items = queryItems(url);
    const QString path = items ? items->value(QStringLiteral("path")) : QString();
    if (path.isEmpty()) {
        Log::write(QStringLiteral("No path in URL"));
        return;
    }
    // Only a whole absolute path may reach the file job and its programs.
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(u'\0'))) {
        Log::write(QStringLiteral("URL path is not absolute, ignored: ") + path);
        return;
    }
    MainThread::post(this, [this, host, path]() {
        if (host == QLatin1String("transcribe") || host == QLatin1String("transcribe-summarize"))
            steps_.processFile(path);
        else
            Log::write(QStringLiteral("Unknown URL action: ") + host);
    });
}
