#pragma once

#include "platform/Workspace.h"

#include <QHash>

typedef struct _XDisplay Display;

class LinuxWorkspace : public Workspace {
  public:
    ~LinuxWorkspace() override;
    bool openUrl(const QUrl& url) override;
    void openSettingsPane(SettingsPane pane) override;
    // The active window's application id (_GTK_APPLICATION_ID, else the WM_CLASS
    // class) through bundleIdFor(); empty without X11 or an active window.
    QString frontmostApplicationId() const override;

    // The identifier the app-aware mode table knows for a Linux application id
    // (compared case-insensitively); any other id is returned unchanged.
    static QString bundleIdFor(const QString& applicationId);
    // Lower-case Linux application id -> the bundle identifier reported for it.
    static const QHash<QString, QString>& applicationIdTable();

  private:
    mutable Display* display_ = nullptr;
};
