#pragma once

#include "settings/LocalInstaller.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AppSettings;

// The installation of the chosen local engines as the setup wizard's install
// step shows it, also offered by the settings window: what will be downloaded
// with Install Now, the installer's progress, its failure with Retry, and its
// success; each with a way back to the cloud engines where the step has one.
// It follows the installer's state and the chosen engines by itself.
class LocalInstallView : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        // Builds the button the success view ends with (none when not set).
        std::function<QWidget*()> doneButton;
        // Runs after a cloud fallback stored both cloud engines.
        std::function<void()> afterCloudSwitch;
        // Fills the height given: the free space goes above the content and under its first block.
        bool spread = false;
    };

    LocalInstallView(AppSettings& settings, LocalInstaller installer, Options options,
                     QWidget* parent = nullptr);

    // Builds the view again when the installer's state or the chosen engines changed.
    void refresh();

  private:
    QWidget* build(const SetupState& state);
    void startInstall();
    void switchToCloud();

    AppSettings& settings_;
    LocalInstaller installer_;
    Options options_;
    bool pressed_ = false; // Install Now or Retry pressed; the installer has not answered yet
    QString shown_;        // what the content shows, to rebuild only on a change
    QPointer<QWidget> content_;
};
