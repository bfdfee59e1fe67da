#include "core/AppSettings.h"
#include "core/AppState.h"
#include "core/PermissionManager.h"
#include "core/StartupManager.h"
#include "filetranscription/FileTranscriptionManager.h"
#include "localsetup/UpdateChecker.h"
#include "onboarding/OnboardingView.h"
#include "platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QCoroSignal>

StartupManager::Steps StartupManager::defaultSteps() {
    Steps s;
    s.waitForSettings = []() -> QCoro::Task<> {
        AppSettings& settings = AppSettings::shared();
        if (!settings.keysLoaded()) co_await qCoro(&settings, &AppSettings::keysLoadedChanged);
    };
    s.accessibilityGranted = [] { return PermissionManager::accessibilityGranted(); };
    s.micPermissionGranted = [] { return PermissionManager::micPermissionGranted(); };
    s.connectHotkey = [] {};
    s.startHotkey = [] {};
    s.installQuickActions = [] {};
    s.registerUrlScheme = [] {
        return DesktopEntry::registerUrlScheme(QCoreApplication::applicationFilePath());
    };
    s.setReady = [] { AppState::shared().setStatus(AppState::Status::ready()); };
    s.checkForUpdate = [] { UpdateChecker::shared().checkForUpdate(); };
    s.polishProvider = [] { return AppSettings::shared().polishProvider(); };
    s.hasCompletedOnboarding = [] { return AppSettings::shared().hasCompletedOnboarding(); };
    s.isOllamaRunning = []() -> QCoro::Task<bool> { co_return true; };
    s.startOllamaDaemon = [] {};
    s.makeOnboardingView = []() -> QWidget* { return new OnboardingView(); };
    s.processFile = [](const QString& path) { FileTranscriptionManager::shared().processFile(path); };
    return s;
}
