/*
 * Thin wrappers over the platform's Permissions and Workspace services for the microphone and
 * accessibility permissions; only the microphone request adds logic, answering at once or relaying
 * the system's later answer.
 */
#include "core/PermissionManager.h"
#include "base/MainThread.h"

#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace PermissionManager {

bool micPermissionGranted() {
    return Platform::get<Permissions>().micStatus() == Permissions::MicStatus::Authorized;
}

void requestMicPermission(std::function<void(bool)> completion) {
    auto& permissions = Platform::get<Permissions>();
    const auto status = permissions.micStatus();
    // Any status other than NotDetermined is final: no request is made and the completion gets
    // true only for Authorized.
    if (status != Permissions::MicStatus::NotDetermined) {
        completion(status == Permissions::MicStatus::Authorized);
        return;
    }
    // The answer is posted to the main queue before the completion runs, whatever thread the
    // request calls back on.
    permissions.requestMicAccess([completion = std::move(completion)](bool granted) {
        MainThread::post(QCoreApplication::instance(), [completion, granted]() { completion(granted); });
    });
}

void openMicSettings() {
    Platform::get<Workspace>().openSettingsPane(Workspace::SettingsPane::Microphone);
}

bool accessibilityGranted() {
    return Platform::get<Permissions>().accessibilityTrusted();
}

QString sessionNotice() {
    return Platform::get<Permissions>().sessionNotice();
}

void openAccessibilitySettings() {
    Platform::get<Workspace>().openSettingsPane(Workspace::SettingsPane::Accessibility);
}

} // namespace PermissionManager
