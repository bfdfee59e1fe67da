#pragma once

#include "localsetup/SetupState.h"

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class AppSettings;
class QPushButton;
class QTimer;

// The first-run setup wizard: nine steps shown one at a time under a thin
// progress bar, from the welcome screen to the ready screen whose button marks
// onboarding complete. Every choice is written straight into the settings, so
// a wizard closed half-way keeps what was chosen; the step reached is not kept.
// There is no way back and nothing is gated. Main thread only.
class OnboardingView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int totalSteps = 9;
    static constexpr int viewSize = 520;
    // The accessibility poll gives up after this many ticks without trust.
    static constexpr int pollTickLimit = 81;

    // What the local-install step uses of the installer: its published state,
    // the call that starts a run (reporting only through the state) and the
    // notice of each change.
    struct Installer {
        std::function<SetupState()> state;
        std::function<void(bool needsSTT, bool needsPolish)> setupLocalMode;
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)> observe;
        // The shared installer of the local engines.
        static Installer shared();
    };

    explicit OnboardingView(QWidget* parent = nullptr);
    OnboardingView(AppSettings& settings, Installer localSetup, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int step() const { return step_; }
    bool micGranted() const { return micGranted_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    // A local engine is chosen, so step 4 has something to install.
    bool needsLocalInstall() const;
    // The share of the width the progress bar covers once it has moved.
    double progress() const;
    // The widget of the step on show.
    QWidget* stepView() const { return current_; }

    // The fixed one-line description of a built-in polish mode; "" for any other id.
    static QString modeDescription(const QString& id);

    // One switch for every movement (step changes, the progress bar); tests turn it off.
    static void setAnimationsEnabled(bool on);
    static bool animationsEnabled();
    // Time between two ticks of the accessibility poll (1.5 s; tests shorten it).
    void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

  signals:
    void stepChanged(int step);
    // The finishing button has stored the completion: the host closes what shows the wizard.
    void dismissRequested();

  protected:
    void hideEvent(QHideEvent* e) override;

  private:
    enum class Movement { next, standard }; // Continue's ease-in-out, or the default one
    struct Step {
        QWidget* widget = nullptr;
        std::function<void()> refresh; // reads the settings and the installer anew
    };

    void advance(Movement movement);
    void showStep(Movement movement, bool animated);
    void refresh();
    Step buildStep(int step);

    Step welcomeStep();
    Step permissionsStep();
    Step speechStep();
    Step polishStep();
    Step localInstallStep();
    Step languageStep();
    Step howToDictateStep();
    Step polishModesStep();
    Step readyStep();

    struct EngineTexts;
    Step engineStep(const EngineTexts& t);
    void startInstall();
    void switchToCloud();
    void startAccessibilityPoll(QWidget* owner);
    void stopAccessibilityPolls();

    QWidget* stepHeader(const QString& icon, const QString& title, const QString& subtitle);
    QWidget* featureBullet(const QString& icon, const QString& text);
    QPushButton* nextButton(const QString& label = QStringLiteral("Continue"));
    QPushButton* skipButton(const QString& label, std::function<void()> action);

    AppSettings& settings_;
    Installer localSetup_;
    int step_ = 0;
    bool micGranted_ = false;
    bool accessibilityGranted_ = false;
    bool installPressed_ = false; // Install Now or Retry pressed; the installer has not answered yet
    std::chrono::milliseconds pollInterval_{1500};

    class ProgressBar;
    class StepArea;
    ProgressBar* progressBar_ = nullptr;
    StepArea* stepArea_ = nullptr;
    QWidget* current_ = nullptr;
    std::function<void()> refreshCurrent_;
};
