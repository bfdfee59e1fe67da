#pragma once

#include "platform/Workspace.h"

// No desktop to talk to: nothing opens and no application is known to be in front.
class UnavailableWorkspace : public Workspace {
  public:
    bool openUrl(const QUrl&) override { return false; }
    void openSettingsPane(SettingsPane) override {}
    QString frontmostApplicationId() const override { return QString(); }
};
