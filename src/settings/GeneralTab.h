#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class FormSection;
class LocalInstallView;
class PickerRow;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class SettingsView;

// The General tab: the engines, language, voice-search model and depth,
// microphone, overlay opacity, the hotkey with its capture, start at login and
// the two permissions; the installation of a chosen local engine that is not
// installed (the wizard's install step). Every control writes through at once; the tab shows
// the stored values and re-reads them (and the permissions) whenever anything
// changes or it is shown.
class GeneralTab : public QWidget {
    Q_OBJECT
  public:
    explicit GeneralTab(SettingsView& view, QWidget* parent = nullptr);

    // By the setting it writes: "sttProvider", "language", "polishProvider",
    // "searchModel", "searchDepth", "selectedMicDevice".
    PickerRow* picker(const QString& settingKey) const { return pickers_.value(settingKey); }
    QSlider* opacitySlider() const { return opacity_; }
    QLabel* opacityCaption() const { return opacityCaption_; }
    QLabel* hotkeyName() const { return hotkeyName_; }
    QPushButton* changeButton() const { return change_; }
    // Why the capture did not take the key last pressed; hidden while there is no such key.
    QLabel* hotkeyRefusal() const { return hotkeyRefusal_; }
    // Offers the installation of a chosen local engine that is not installed.
    FormSection* localSetupSection() const { return localSetup_; }
    QCheckBox* startAtLogin() const { return startAtLogin_; }
    QLabel* accessibilityLabel() const { return accessibility_; }
    QPushButton* accessibilityGrant() const { return accessibilityGrant_; }
    QLabel* microphoneLabel() const { return microphone_; }
    QPushButton* microphoneGrant() const { return microphoneGrant_; }

    // "Opacity: 70%": the whole part of the percentage, truncated.
    static QString opacityCaptionFor(double opacity);
    // Slider steps are tenths, 1 to 10.
    static int sliderStepFor(double opacity);

    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* hotkeySection();
    QWidget* systemSection();
    FormSection* buildLocalSetup();
    // A chosen local engine is not installed.
    bool localEngineMissing() const;

    SettingsView& view_;
    QHash<QString, PickerRow*> pickers_;
    QSlider* opacity_ = nullptr;
    QLabel* opacityCaption_ = nullptr;
    QLabel* hotkeyName_ = nullptr;
    QPushButton* change_ = nullptr;
    QLabel* hotkeyRefusal_ = nullptr;
    FormSection* localSetup_ = nullptr;
    QLabel* localMissing_ = nullptr;
    bool localSetupShown_ = false; // the section came up while this tab lived
    QCheckBox* startAtLogin_ = nullptr;
    QLabel* accessibility_ = nullptr;
    QPushButton* accessibilityGrant_ = nullptr;
    QLabel* microphone_ = nullptr;
    QPushButton* microphoneGrant_ = nullptr;
};
