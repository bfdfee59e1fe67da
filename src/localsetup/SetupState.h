#pragma once

#include <QString>

// The installer's steps; text() is what the progress view shows for each.
enum class SetupStep {
    checkingPython,
    installingVenv,
    installingWhisper,
    downloadingWhisperModel,
    checkingOllama,
    installingOllama,
    startingOllama,
    pullingModel,
    done,
};

// What the installer is doing, or how its last run ended.
class SetupState {
  public:
    enum class Case { idle, installing, error, done };

    static SetupState idle() { return SetupState(Case::idle); }
    static SetupState installing(SetupStep step) { return SetupState(Case::installing, text(step)); }
    static SetupState error(const QString& description) { return SetupState(Case::error, description); }
    static SetupState done() { return SetupState(Case::done); }

    Case stateCase() const { return case_; }
    // The step's text while installing, the failure's description after an error.
    QString text() const { return text_; }
    bool operator==(const SetupState&) const = default;

    static QString text(SetupStep step);

  private:
    explicit SetupState(Case c, const QString& text = QString()) : case_(c), text_(text) {}
    Case case_;
    QString text_;
};
