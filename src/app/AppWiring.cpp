/*
 * Builds the real collaborator sets for the shared AppState controller and StartupManager.
 * startupSteps returns the launch steps as callables over the shared singletons. appStateServices
 * returns the recording, transcription, polishing, pasting, history, overlay and search-panel
 * calls. install registers both builders as defaults and gives the search panel the overlay's
 * screen locator. The onboarding panel is one top-level widget held in a QPointer, so it is made
 * on first show and reused until it is destroyed.
 */
#include "app/AppWiring.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "core/AudioDimmer.h"
#include "core/AudioRecorder.h"
#include "core/HotkeyManager.h"
#include "core/PasteService.h"
#include "core/PermissionManager.h"
#include "core/PolishModeManager.h"
#include "core/PolisherService.h"
#include "core/StartupManager.h"
#include "core/TranscriberService.h"
#include "core/TranscriptionHistory.h"
#include "engines/LocalWhisperSpeechToText.h"
#include "filetranscription/FileTranscriptionManager.h"
#include "filetranscription/FileTranscriptionService.h"
#include "filetranscription/QuickActionInstaller.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/UpdateChecker.h"
#include "menubar/EqualizerOverlay.h"
#include "onboarding/OnboardingView.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntry.h"
#include "search/SearchPanelManager.h"
#include "search/SearchService.h"
#include "ui/WindowControls.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace AppWiring {

StartupManager::Steps startupSteps() {
    StartupManager::Steps s;
    // Goes on at once when the keys are already loaded; otherwise the launch waits for the next
    // keysLoadedChanged signal.
    s.waitForSettings = []() -> QCoro::Task<> {
        AppSettings& settings = AppSettings::shared();
        if (!settings.keysLoaded()) co_await qCoro(&settings, &AppSettings::keysLoadedChanged);
    };
    s.accessibilityGranted = [] { return PermissionManager::accessibilityGranted(); };
    s.micPermissionGranted = [] { return PermissionManager::micPermissionGranted(); };
    s.connectHotkey = [] {
        // Each callback logs at once, then runs its step as a new task on the main queue.
        HotkeyManager& hotkey = HotkeyManager::shared();
        // Builds one hotkey callback from a log line, an AppState member and a flag; with
        // onlyWhileRecording set, the posted action does nothing unless AppState is recording.
        auto step = [](const char* line, void (AppState::*action)(), bool onlyWhileRecording) {
            return [line, action, onlyWhileRecording] {
                Log::write(QString::fromLatin1(line));
                MainThread::post(&AppState::shared(), [action, onlyWhileRecording] {
                    AppState& state = AppState::shared();
                    // The check runs inside the posted task, so it sees the state when the action
                    // runs, after any steps posted before it.
                    if (onlyWhileRecording && !state.isRecording()) return;
                    (state.*action)();
                });
            };
        };
        hotkey.onKeyDown = step("KEY DOWN", &AppState::startRecording, false);
        // Only the two key-up callbacks carry the flag; key down, cancel and search key down
        // always run their action.
        hotkey.onKeyUp = step("KEY UP", &AppState::stopAndProcess, true);
        hotkey.onCancel = step("KEY CANCEL (short tap)", &AppState::cancelRecording, false);
        hotkey.onSearchKeyDown = step("SEARCH KEY DOWN", &AppState::startSearchRecording, false);
        hotkey.onSearchKeyUp = step("SEARCH KEY UP", &AppState::stopSearchAndProcess, true);
    };
    s.startHotkey = [] { HotkeyManager::shared().start(); };
    s.installQuickActions = [] { QuickActionInstaller::installIfNeeded(); };
    s.removeInstallLeftovers = [] { LocalSetupService::shared().removeStagingLeftover(); };
    // Only the instance cleans up (a launch that hands its link over never gets
    // here), and before any link it was handed starts a job.
    s.removeJobLeftovers = [] {
        // Logs only when something was removed, choosing the singular noun for exactly one: n = 3
        // gives "removed 3 job folders", n = 1 gives "removed 1 job folder".
        const auto logRemoved = [](const char* component, int n, const char* one, const char* many) {
            if (n > 0)
                Log::write(QStringLiteral("%1: removed %2 %3 left by an earlier run")
                               .arg(QLatin1String(component))
                               .arg(n)
                               .arg(QLatin1String(n == 1 ? one : many)));
        };
        logRemoved("FileTranscription", FileTranscriptionService::removeFoldersOfEarlierRuns(), "job folder",
                   "job folders");
        logRemoved("LocalTranscription", LocalWhisperSpeechToText::removeRecordingsOfEarlierRuns(),
                   "recording", "recordings");
    };
    s.registerUrlScheme = [] {
        // Registers the handler with this executable's path and hands the registration result back
        // to the launch sequence.
        return DesktopEntry::registerUrlScheme(QCoreApplication::applicationFilePath());
    };
    s.setReady = [] { AppState::shared().setStatus(AppState::Status::ready()); };
    s.checkForUpdate = [] { UpdateChecker::shared().checkForUpdate(); };
    s.polishProvider = [] { return AppSettings::shared().polishProvider(); };
    s.hasCompletedOnboarding = [] { return AppSettings::shared().hasCompletedOnboarding(); };
    s.isOllamaRunning = []() -> QCoro::Task<bool> {
        // Only forwards LocalSetupService's answer so the launch sequence can await it.
        co_return co_await LocalSetupService::shared().isOllamaRunning();
    };
    s.startOllamaDaemon = [] { LocalSetupService::shared().startOllamaDaemon(); };
    s.showOnboarding = [] { showOnboardingPanel(); };
    s.processFile = [](const QString& path) { FileTranscriptionManager::shared().processFile(path); };
    s.filesWaiting = [] { return FileTranscriptionManager::shared().waitingCount(); };
    return s;
}

AppStateServices appStateServices() {
    AppStateServices s;
    // The recorder lives as long as the functions that hold it, that is as
    // long as the controller holding them.
    auto recorder = std::make_shared<AudioRecorder>();
    // All three recorder calls share one instance, so isRecording reflects what start and stop
    // did.
    s.startRecorder = [recorder] { recorder->start(); };
    s.stopRecorder = [recorder] { return recorder->stop(); };
    s.isRecording = [recorder] { return recorder->isRecording(); };
    s.isHandsFree = [] { return HotkeyManager::shared().isHandsFree(); };
    // The arguments are taken by value and moved into the service call.
    s.transcribe = [](QByteArray wav, std::optional<QString> language) {
        return TranscriberService::shared().transcribe(std::move(wav), std::move(language));
    };
    s.prepareTranscription = [] { TranscriberService::shared().prepareConnection(); };
    s.polish = [](QString text, PolishMode mode) {
        return PolisherService::shared().polish(std::move(text), std::move(mode));
    };
    s.paste = [](const QString& text) { PasteService::paste(text); };
    s.allModes = [] { return PolishModeManager::shared().allModes(); };
    s.addToHistory = [](const QString& raw, const QString& polished, const QString& mode, double duration) {
        TranscriptionHistory::shared().add(raw, polished, mode, duration);
    };
    s.dimVolume = [] { AudioDimmer::shared().dim(); };
    s.restoreVolume = [] { AudioDimmer::shared().restore(); };
    s.showOverlay = [] { EqualizerOverlay::shared().show(); };
    s.hideOverlay = [] { EqualizerOverlay::shared().hide(); };
    // Looked up through the Platform registry on each call, so the Workspace installed at that
    // time answers.
    s.frontmostApplicationId = [] { return Platform::get<Workspace>().frontmostApplicationId(); };
    s.search = [](QString query) { return SearchService::shared().search(std::move(query)); };
    s.setSearchPanelState = [](const SearchPanelState& state) {
        SearchPanelManager::shared().setState(state);
    };
    s.showSearchPanel = [] { SearchPanelManager::shared().show(); };
    s.showSearchResult = [](const SearchResult& r) { SearchPanelManager::shared().showResult(r); };
    s.showSearchError = [](const QString& m) { SearchPanelManager::shared().showError(m); };
    return s;
}

namespace {
// A function-local static; QPointer turns null once the widget is destroyed, which makes
// showOnboardingPanel build a new one.
QPointer<QWidget>& panelSlot() {
    static QPointer<QWidget> panel;
    return panel;
}
} // namespace

QWidget* onboardingPanel() {
    return panelSlot();
}

QWidget* showOnboardingPanel() {
    QPointer<QWidget>& panel = panelSlot();
    if (!panel) {
        // Top-level with no parent, kept above other windows.
        panel = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        // Titled and closable only: neither resized nor minimised.
        WindowControls::closeOnly(panel);
        panel->setWindowTitle(QStringLiteral("Brindlewave Setup"));
        // The 520 by 520 size matches the 260, 260 offset below, which centres the panel in the
        // screen's free area.
        panel->setFixedSize(520, 520);
        // Closing the panel never counts toward quitting the app when the last window closes.
        panel->setAttribute(Qt::WA_QuitOnClose, false);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* wizard = new OnboardingView();
        layout->addWidget(wizard);
        // The finished wizard closes its panel; the panel itself is kept.
        QObject::connect(wizard, &OnboardingView::dismissRequested, panel, &QWidget::close);
    }
    // Re-centred on every show, even when the panel already existed; with no primary screen, it
    // keeps its position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel->move(area.center() - QPoint(260, 260));
    }
    // Showing, raising and activating also bring an existing panel back to the front, not only a
    // new one.
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

void install() {
    // Passes the builder functions themselves, not sets already built from them.
    AppStateServices::setDefaults(appStateServices);
    StartupManager::setDefaultSteps(startupSteps);
    // Both floating panels open on the screen the user works on.
    SearchPanelManager::shared().setScreenLocator(&EqualizerOverlay::focusedScreen);
}

} // namespace AppWiring
