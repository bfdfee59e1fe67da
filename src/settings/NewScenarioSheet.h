#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SettingsView;

// The New Polishing Scenario sheet: a name and a system prompt, kept in the
// settings view so that they outlive a Cancel; Create adds the mode with the
// star emoji and makes it the active mode.
class NewScenarioSheet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 450;
    explicit NewScenarioSheet(SettingsView& view, QWidget* parent = nullptr);

    // Both texts are non-empty; blanks count.
    static bool canCreate(const QString& name, const QString& prompt) {
        return !name.isEmpty() && !prompt.isEmpty();
    }
    void cancel();
    void create();

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* promptEditor() const { return prompt_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* createButton() const { return create_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    SettingsView& view_;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* create_ = nullptr;
};
