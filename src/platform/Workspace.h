#pragma once

#include <QString>
#include <QUrl>

// The desktop around the app: opening addresses and programs, the application in front.
class Workspace {
  public:
    virtual ~Workspace() = default;
    // Opens a web or file address with the desktop's handler. Returns false when nothing could open it.
    virtual bool openUrl(const QUrl& url) = 0;
    // The privacy page for the microphone or accessibility; on Linux the desktop's sound settings.
    enum class SettingsPane { Microphone, Accessibility };
    virtual void openSettingsPane(SettingsPane pane) = 0;
    // Bundle identifier of the frontmost application, translated to the identifiers
    // the app-aware mode table uses; empty when unknown.
    virtual QString frontmostApplicationId() const = 0;
};
