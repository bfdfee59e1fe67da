#pragma once

#include "platform/Workspace.h"

class LinuxWorkspace : public Workspace {
public:
    bool openUrl(const QUrl& url) override;
    void openSettingsPane(SettingsPane pane) override;
    QString frontmostApplicationId() const override;
};
