#pragma once

#include <QString>

#include <functional>

class AppSettings;
class QPushButton;
class QWidget;

// One screen of the wizard: its widget and what draws it again from the
// settings and the installer (nothing for a screen that never changes).
struct WizardStep {
    QWidget* widget = nullptr;
    std::function<void()> refresh;
};

// What the wizard's steps use of the wizard that shows them: the settings,
// the way on to the next step and the pieces the steps share.
class WizardHost {
  public:
    enum class Movement { next, standard }; // Continue's ease-in-out, or the default one

    virtual AppSettings& settings() const = 0;
    // The number of the step on show.
    virtual int step() const = 0;
    // Moves on by one step.
    virtual void advance(Movement movement) = 0;
    // Draws the step on show again.
    virtual void refresh() = 0;
    // The wizard's own widget: the receiver of the steps' connections and their palette.
    virtual QWidget& view() = 0;

    // The header block that opens a step: symbol, title, subtitle.
    QWidget* stepHeader(const QString& icon, const QString& title, const QString& subtitle);
    // One feature row of the welcome step.
    QWidget* featureBullet(const QString& icon, const QString& text);
    // The full-width button that moves on to the next step.
    QPushButton* nextButton(const QString& label = QStringLiteral("Continue"));
    // A small text button that runs `action` and nothing else.
    QPushButton* skipButton(const QString& label, std::function<void()> action);

  protected:
    ~WizardHost() = default;
};
