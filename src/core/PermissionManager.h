#pragma once

#include <QString>

#include <functional>

namespace PermissionManager {
bool micPermissionGranted();
// The completion runs exactly once: at once on the caller's thread when the
// system already has an answer, otherwise later on the main thread.
void requestMicPermission(std::function<void(bool granted)> completion);
void openMicSettings();
bool accessibilityGranted();
// What the user should know about the hotkey's and the paste's reach in this session; empty: nothing.
QString sessionNotice();
void openAccessibilitySettings();
} // namespace PermissionManager
