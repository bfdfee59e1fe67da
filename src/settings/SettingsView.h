#pragma once

#include "core/PolishMode.h"
#include "settings/HotkeyCapture.h"
#include "settings/LocalInstaller.h"

#include <QString>
#include <QWidget>

#include <optional>

class AppSettings;
class ApiKeysTab;
class AudioDeviceList;
class GeneralTab;
class ModesTab;
class PolishModeManager;
class QTabWidget;
class SheetOverlay;

// Content of the "Brindlewave Settings" window: the General, API Keys, Modes
// and About tabs and the two sheets of the custom modes. Every control writes
// through to the settings or the mode store at once; the window keeps only
// its own state (the tab shown, a half-typed new mode, the hotkey capture),
// which starts afresh with every new view. Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int contentWidth = 540;
    static constexpr int contentHeight = 460;

    explicit SettingsView(QWidget* parent = nullptr);
    SettingsView(AppSettings& settings, PolishModeManager& modeManager, AudioDeviceList& devices,
                 QWidget* parent = nullptr);
    SettingsView(AppSettings& settings, PolishModeManager& modeManager, AudioDeviceList& devices,
                 LocalInstaller installer, QWidget* parent = nullptr);
    ~SettingsView() override;

    AppSettings& settings() const { return settings_; }
    PolishModeManager& modeManager() const { return modeManager_; }
    AudioDeviceList& deviceList() const { return devices_; }
    const LocalInstaller& localInstaller() const { return installer_; }

    // "general", "keys", "modes" or "about".
    QString selectedTab() const { return selectedTab_; }
    void setSelectedTab(const QString& tag);

    bool showNewScenario() const { return showNewScenario_; }
    void setShowNewScenario(bool show);
    QString newScenarioName() const { return newScenarioName_; }
    void setNewScenarioName(const QString& name);
    QString newScenarioPrompt() const { return newScenarioPrompt_; }
    void setNewScenarioPrompt(const QString& prompt);
    // The custom mode whose prompt editor is presented.
    const std::optional<PolishMode>& editingPromptFor() const { return editingPromptFor_; }
    void setEditingPromptFor(const std::optional<PolishMode>& mode);

    bool isCapturingHotkey() const { return isCapturingHotkey_; }
    QString hotkeyDisplay() const { return hotkeyDisplay_; }
    // Why the last key pressed during the capture was not taken; empty once one is taken.
    QString hotkeyRefusal() const { return hotkeyRefusal_; }
    // The hotkey row's button: the next acceptable key becomes the hotkey.
    void startHotkeyCapture();
    HotkeyCapture& hotkeyCapture() { return capture_; }

    bool autoStartEnabled() const { return autoStartEnabled_; }
    // Registers or unregisters the login item, then shows the state the system reports.
    void setAutoStartEnabled(bool on);

    QTabWidget* tabs() const { return tabs_; }
    GeneralTab* generalTab() const { return generalTab_; }
    ApiKeysTab* apiKeysTab() const { return apiKeysTab_; }
    ModesTab* modesTab() const { return modesTab_; }
    QWidget* aboutTab() const { return aboutTab_; }
    // The sheet on show over the tabs, if any.
    QWidget* presentedSheet() const;

  signals:
    // Any of the window's own state changed.
    void stateChanged();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* buildAboutTab();
    void updateSheets();

    AppSettings& settings_;
    PolishModeManager& modeManager_;
    AudioDeviceList& devices_;
    LocalInstaller installer_;

    QString selectedTab_ = QStringLiteral("general");
    bool showNewScenario_ = false;
    QString newScenarioName_;
    QString newScenarioPrompt_;
    std::optional<PolishMode> editingPromptFor_;
    bool isCapturingHotkey_ = false;
    QString hotkeyDisplay_;
    QString hotkeyRefusal_;
    bool autoStartEnabled_ = false;
    HotkeyCapture capture_;

    QTabWidget* tabs_ = nullptr;
    GeneralTab* generalTab_ = nullptr;
    ApiKeysTab* apiKeysTab_ = nullptr;
    ModesTab* modesTab_ = nullptr;
    QWidget* aboutTab_ = nullptr;
    SheetOverlay* overlay_ = nullptr;
    enum class Sheet { None, NewScenario, EditPrompt };
    Sheet shownSheet_ = Sheet::None;
    QString shownSheetModeId_;
};
