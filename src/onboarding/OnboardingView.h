#pragma once

#include "onboarding/WelcomeSteps.h"
#include "onboarding/WizardHost.h"
#include "settings/LocalInstaller.h"

#include <QString>
#include <QWidget>

#include <chrono>

class AppSettings;

// The first-run setup wizard: nine steps shown one at a time under a thin
// progress bar, from the welcome screen to the ready screen whose button marks
// onboarding complete. Every choice is written straight into the settings, so
// a wizard closed half-way keeps what was chosen; the step reached is not kept.
// There is no way back and nothing is gated. This class holds the order of the
// steps and the movement between them; each step is built by its own file.
// Main thread only.
class OnboardingView : public QWidget, private WizardHost {
    Q_OBJECT
  public:
    static constexpr int totalSteps = 9;
    static constexpr int viewSize = 520;
    // The accessibility poll gives up after this many ticks without trust.
    static constexpr int pollTickLimit = accessibilityPollTicks;

    using Installer = LocalInstaller;

    explicit OnboardingView(QWidget* parent = nullptr);
    OnboardingView(AppSettings& settings, Installer localSetup, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int step() const override { return step_; }
    bool micGranted() const { return granted_.mic; }
    bool accessibilityGranted() const { return granted_.accessibility; }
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
    // What the steps use of the wizard.
    AppSettings& settings() const override { return settings_; }
    void advance(Movement movement) override;
    void refresh() override;
    QWidget& view() override { return *this; }

    void showStep(Movement movement, bool animated);
    WizardStep buildStep(int step);

    AppSettings& settings_;
    Installer localSetup_;
    int step_ = 0;
    PermissionFlags granted_;
    std::chrono::milliseconds pollInterval_{1500};

    class ProgressBar;
    class StepArea;
    ProgressBar* progressBar_ = nullptr;
    StepArea* stepArea_ = nullptr;
    QWidget* current_ = nullptr;
    std::function<void()> refreshCurrent_;
};
