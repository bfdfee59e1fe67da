#pragma once

#include <QWidget>

class FormSection;
class QLabel;
class QPushButton;
class SettingsView;

// The Modes tab: the built-in modes and the user's custom ones ("scenarios");
// a click on a row makes its mode the active one, the pencil opens the prompt
// editor, the trash deletes at once, "New Scenario" opens the sheet.
class ModesTab : public QWidget {
    Q_OBJECT
  public:
    explicit ModesTab(SettingsView& view, QWidget* parent = nullptr);

    FormSection* builtInSection() const { return builtIn_; }
    FormSection* customSection() const { return custom_; }
    QPushButton* newScenarioButton() const { return newScenario_; }
    // The row of a mode, by id; null when none shows it.
    QWidget* row(const QString& modeId) const;
    // The ids whose rows carry the selection mark.
    QStringList markedIds() const;

    void refresh();

  private:
    SettingsView& view_;
    FormSection* builtIn_ = nullptr;
    FormSection* custom_ = nullptr;
    QPushButton* newScenario_ = nullptr;
};
