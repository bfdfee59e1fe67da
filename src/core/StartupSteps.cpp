/*
 * Builds the production Steps, each a thin lambda over an app singleton, for StartupManager's
 * launch sequence. The settings wait suspends only while the service keys are still unloaded. The
 * hotkey step wires five callbacks that log at once and defer their AppState action to a queued
 * call.
 */
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "core/HotkeyManager.h"
#include "core/Log.h"
#include "localsetup/LocalSetupService.h"
#include "core/PermissionManager.h"
#include "core/StartupManager.h"
#include "filetranscription/FileTranscriptionManager.h"
#include "filetranscription/QuickActionInstaller.h"
#include "localsetup/UpdateChecker.h"
#include "onboarding/OnboardingView.h"
#include "platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QCoroSignal>

StartupManager::Steps StartupManager::defaultSteps() {
    Steps s;
    s.waitForSettings = []() -> QCoro::Task<> {
        AppSettings& settings = AppSettings::shared();
        // Returns at once when the keys are already loaded. Otherwise it resumes on the first
        // keysLoadedChanged.
        if (!settings.keysLoaded()) co_await qCoro(&settings, &AppSettings::keysLoadedChanged);
    };
    s.accessibilityGranted = [] { return PermissionManager::accessibilityGranted(); };
    s.micPermissionGranted = [] { return PermissionManager::micPermissionGranted(); };
    s.connectHotkey = [] {
        // Each callback logs at once, then runs its step as a new task on the main queue.
        HotkeyManager& hotkey = HotkeyManager::shared();
        // Builds one callback. With onlyWhileRecording, the action is dropped if AppState is no
        // longer recording when the queued call runs, as for a key-up after a cancel.
        auto step = [](const char* line, void (AppState::*action)(), bool onlyWhileRecording) {
            return [line, action, onlyWhileRecording] {
                Log::write(QString::fromLatin1(line));
                // The queued call makes the action run from the event loop after the hotkey
                // callback returns.
                QMetaObject::invokeMethod(
                    &AppState::shared(),
                    [action, onlyWhileRecording] {
                        AppState& state = AppState::shared();
                        if (onlyWhileRecording && !state.isRecording()) return;
                        (state.*action)();
                    },
                    Qt::QueuedConnection);
            };
        };
        hotkey.onKeyDown = step("KEY DOWN", &AppState::startRecording, false);
        // Key-up and search key-up are the only steps limited to an active recording.
        hotkey.onKeyUp = step("KEY UP", &AppState::stopAndProcess, true);
        hotkey.onCancel = step("KEY CANCEL (short tap)", &AppState::cancelRecording, false);
        hotkey.onSearchKeyDown = step("SEARCH KEY DOWN", &AppState::startSearchRecording, false);
        hotkey.onSearchKeyUp = step("SEARCH KEY UP", &AppState::stopSearchAndProcess, true);
    };
    s.startHotkey = [] { HotkeyManager::shared().start(); };
    s.installQuickActions = [] { QuickActionInstaller::installIfNeeded(); };
    s.registerUrlScheme = [] {
        // Registers the running executable's own path as the scheme's handler. A false result is
        // only logged by StartupManager.
        return DesktopEntry::registerUrlScheme(QCoreApplication::applicationFilePath());
    };
    s.setReady = [] { AppState::shared().setStatus(AppState::Status::ready()); };
    s.checkForUpdate = [] { UpdateChecker::shared().checkForUpdate(); };
    s.polishProvider = [] { return AppSettings::shared().polishProvider(); };
    s.hasCompletedOnboarding = [] { return AppSettings::shared().hasCompletedOnboarding(); };
    s.isOllamaRunning = []() -> QCoro::Task<bool> { co_return co_await LocalSetupService::shared().isOllamaRunning(); };
    s.startOllamaDaemon = [] { LocalSetupService::shared().startOllamaDaemon(); };
    s.makeOnboardingView = []() -> QWidget* { return new OnboardingView(); };
    s.processFile = [](const QString& path) { FileTranscriptionManager::shared().processFile(path); };
    return s;
}
