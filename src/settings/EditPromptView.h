#pragma once

#include "core/PolishMode.h"

#include <QWidget>

#include <functional>

class PolishModeManager;
class QPlainTextEdit;
class QPushButton;

// The prompt editor of one custom mode: loads the mode's prompt when shown
// (none gives an empty editor); Save stores the text as typed, an empty text
// as an empty prompt; Cancel stores nothing. Both then call onDismiss.
class EditPromptView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 450;
    EditPromptView(const PolishMode& mode, PolishModeManager& store, std::function<void()> onDismiss,
                   QWidget* parent = nullptr);

    const PolishMode& mode() const { return mode_; }
    QString prompt() const;
    void cancel();
    void save();

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    const PolishMode mode_;
    PolishModeManager& store_;
    const std::function<void()> onDismiss_;
    QPlainTextEdit* editor_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};
