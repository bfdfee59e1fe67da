#include "onboarding/OnboardingView.h"

#include "core/AppSettings.h"
#include "core/PermissionManager.h"
#include "onboarding/ClosingSteps.h"
#include "onboarding/EngineSteps.h"
#include "onboarding/LocalInstallStep.h"
#include "onboarding/PolishModesStep.h"
#include "ui/StepKit.h"

#include <QHideEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace StepKit;

namespace {
constexpr int nextDurationMs = 300;     // Continue's ease-in-out
constexpr int standardDurationMs = 350; // the default movement of the other step changes

bool g_animations = true;
} // namespace

// The thin bar over the steps: a faint track and the accent bar over (step + 1) / 9 of it.
class OnboardingView::ProgressBar : public QWidget {
  public:
    explicit ProgressBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(3);
        animation_.setDuration(nextDurationMs);
        animation_.setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            shown_ = v.toDouble();
            update();
        });
    }
    void setFraction(double f, bool animated) {
        target_ = f;
        animation_.stop();
        if (!animated) {
            shown_ = f;
            update();
            return;
        }
        animation_.setStartValue(shown_);
        animation_.setEndValue(f);
        animation_.start();
    }
    double fraction() const { return target_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), secondaryFill(this, 0.1));
        p.fillRect(QRectF(0, 0, width() * std::clamp(shown_, 0.0, 1.0), height()), accent());
    }

  private:
    QVariantAnimation animation_;
    double shown_ = 0;
    double target_ = 0;
};

// Holds the current step, filling it; a new step slides in from the trailing
// edge while fading in, as the old one slides out towards the leading edge.
// The movement is drawn from pictures of the two steps, so no effect is laid
// over a step (its own shadows stay intact); the new step takes input once in place.
class OnboardingView::StepArea : public QWidget {
  public:
    explicit StepArea(QWidget* parent) : QWidget(parent), transition_(new QVariantAnimation(this)) {
        transition_->setObjectName(QStringLiteral("stepTransition"));
        transition_->setStartValue(0.0);
        transition_->setEndValue(1.0);
        transition_->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(transition_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        QObject::connect(transition_, &QAbstractAnimation::finished, this, [this] { finishTransition(); });
    }

    void show(QWidget* next, int durationMs, bool animated) {
        QWidget* old = std::exchange(current_, next);
        next->setParent(this);
        next->setGeometry(rect());
        if (!old || !animated || !isVisible()) {
            transition_->stop();
            finishTransition();
            retire(old);
            return;
        }
        // A step changing again mid-way keeps the picture that is moving out.
        if (transition_->state() == QAbstractAnimation::Stopped) outgoing_ = old->grab();
        retire(old);
        next->show();
        incoming_ = next->grab();
        next->hide();
        transition_->stop();
        transition_->setDuration(durationMs);
        transition_->start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (transition_->state() == QAbstractAnimation::Stopped) return;
        const double t = transition_->currentValue().toDouble();
        const double travel = layoutDirection() == Qt::RightToLeft ? -width() : width();
        QPainter p(this);
        p.setOpacity(1 - t);
        p.drawPixmap(QPointF(-t * travel, 0), outgoing_);
        p.setOpacity(t);
        p.drawPixmap(QPointF((1 - t) * travel, 0), incoming_);
    }
    void resizeEvent(QResizeEvent*) override {
        if (current_) current_->setGeometry(rect());
    }

  private:
    void finishTransition() {
        outgoing_ = incoming_ = QPixmap();
        if (current_) current_->show();
        update();
    }

    QWidget* current_ = nullptr;
    QVariantAnimation* transition_;
    QPixmap outgoing_, incoming_;
};

OnboardingView::OnboardingView(QWidget* parent)
    : OnboardingView(AppSettings::shared(), Installer::shared(), parent) {}

OnboardingView::OnboardingView(AppSettings& settings, Installer localSetup, QWidget* parent)
    : QWidget(parent), settings_(settings),
      localSetup_(std::move(localSetup)), granted_{PermissionManager::micPermissionGranted(),
                                                   PermissionManager::accessibilityGranted()} {
    setFixedSize(viewSize, viewSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    progressBar_ = new ProgressBar(this);
    stepArea_ = new StepArea(this);
    layout->addWidget(progressBar_);
    layout->addWidget(stepArea_, 1);

    connect(&settings_, &AppSettings::changed, this, [this] { refresh(); });
    connect(&settings_, &AppSettings::keysSessionOnlyChanged, this, [this] { refresh(); });
    connect(&settings_, &AppSettings::keysLockedChanged, this, [this] { refresh(); });
    if (localSetup_.observe) localSetup_.observe(this, [this] { refresh(); });
    showStep(Movement::next, false);
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::setAnimationsEnabled(bool on) {
    g_animations = on;
}
bool OnboardingView::animationsEnabled() {
    return g_animations;
}

bool OnboardingView::needsLocalInstall() const {
    return settings_.speechProvider().isLocal || settings_.polishingProvider().isLocal;
}

double OnboardingView::progress() const {
    return progressBar_->fraction();
}

QString OnboardingView::modeDescription(const QString& id) {
    return ::modeDescription(id);
}

void OnboardingView::advance(Movement movement) {
    ++step_;
    showStep(movement, g_animations);
}

void OnboardingView::showStep(Movement movement, bool animated) {
    stopAccessibilityPolls(*this); // they belong to the step being left
    progressBar_->setFraction(double(step_ + 1) / totalSteps, animated);
    WizardStep s = buildStep(step_);
    current_ = s.widget;
    refreshCurrent_ = std::move(s.refresh);
    stepArea_->show(current_, movement == Movement::next ? nextDurationMs : standardDurationMs, animated);
    refresh();
    emit stepChanged(step_);
}

void OnboardingView::refresh() {
    if (refreshCurrent_) refreshCurrent_();
}

void OnboardingView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (!e->spontaneous()) stopAccessibilityPolls(*this); // the wizard was closed
}

WizardStep OnboardingView::buildStep(int step) {
    WizardStep s;
    switch (step) {
    case 0:
        s = welcomeStep(*this);
        break;
    case 1:
        s = permissionsStep(*this, granted_, pollInterval_);
        break;
    case 2:
        s = speechStep(*this);
        break;
    case 3:
        s = polishStep(*this);
        break;
    case 4:
        s = localInstallStep(*this, localSetup_);
        break;
    case 5:
        s = languageStep(*this);
        break;
    case 6:
        s = howToDictateStep(*this);
        break;
    case 7:
        s = polishModesStep(*this);
        break;
    default:
        s = readyStep(*this, [this] { emit dismissRequested(); });
        break;
    }
    s.widget->setContentsMargins(32, 32, 32, 32);
    s.widget->setObjectName(QStringLiteral("step%1").arg(std::clamp(step, 0, totalSteps - 1)));
    return s;
}
