#include "onboarding/OnboardingView.h"

#include "base/MainThread.h"
#include "core/AppSettings.h"
#include "core/PermissionManager.h"
#include "core/PolishMode.h"
#include "localsetup/LocalSetupService.h"
#include "ui/KeyPages.h"
#include "ui/LinkLabel.h"
#include "ui/ProminentButton.h"
#include "ui/SecretKeyField.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <memory>

namespace {

// Text sizes in logical pixels, after the platform's text styles.
namespace Size {
constexpr int title2 = 18;
constexpr int title3 = 16;
constexpr int headline = 13;
constexpr int body = 13;
constexpr int subheadline = 12;
constexpr int caption = 11;
} // namespace Size

constexpr int nextDurationMs = 300;     // Continue's ease-in-out
constexpr int standardDurationMs = 350; // the default movement of the other step changes

bool g_animations = true;

// Hides a widget at once and deletes it once the current event is over: it
// may hold the button whose click is being handled.
void retire(QWidget* w) {
    if (!w) return;
    w->hide();
    w->deleteLater();
}

QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}
QColor accent() {
    return ViewStyle::blue();
}
QColor purple() {
    return QColor(0xaf, 0x52, 0xde);
}
QColor secondaryFill(const QWidget* w, double a) {
    return alpha(w->palette().color(QPalette::WindowText), a);
}
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel* text(const QString& s, int size, QFont::Weight weight, const QColor& colour,
             QWidget* parent = nullptr) {
    QLabel* l = ViewStyle::label(s, size, colour, parent);
    l->setFont(ViewStyle::font(size, weight));
    return l;
}
QLabel* centredText(const QString& s, int size, QFont::Weight weight, const QColor& colour) {
    QLabel* l = text(s, size, weight, colour);
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    return l;
}

// A symbol with a soft glow of its own colour under it.
QLabel* glowingSymbol(const QString& name, int size, const QColor& colour) {
    QLabel* l = ViewStyle::symbol(name, size, colour);
    auto* glow = new QGraphicsDropShadowEffect(l);
    glow->setColor(alpha(colour, 0.3));
    glow->setBlurRadius(40); // the blur's diameter: a radius of 20
    glow->setOffset(0, 0);
    l->setGraphicsEffect(glow);
    return l;
}

// A column whose elements are `spacing` apart; a stretch between two
// elements counts as one gap, so the elements never touch.
class Column {
  public:
    Column(QWidget* owner, int spacing) : layout_(new QVBoxLayout(owner)), spacing_(spacing) {
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
    }
    void add(QWidget* w, Qt::Alignment a = Qt::Alignment()) {
        if (started_) layout_->addSpacing(spacing_);
        layout_->addWidget(w, 0, a);
        started_ = true;
    }
    void addSpace(int extra) { layout_->addSpacing(extra); }
    void stretch() { layout_->addStretch(1); }
    QVBoxLayout* layout() const { return layout_; }

  private:
    QVBoxLayout* layout_;
    int spacing_;
    bool started_ = false;
};

// A step's column, opened by its header and the space under it.
Column headed(QWidget* step, QWidget* header) {
    Column c(step, 16);
    c.add(header);
    c.stretch();
    return c;
}

// A rounded panel with a fill and an outline; a click anywhere on it (outside
// a button inside) runs onTap when one is set.
class Card : public QWidget {
  public:
    explicit Card(int radius, QWidget* parent = nullptr) : QWidget(parent), radius_(radius) {}
    void setLook(const QColor& fill, const QColor& outline, double outlineWidth) {
        fill_ = fill;
        outline_ = outline;
        outlineWidth_ = outlineWidth;
        update();
    }
    void setOnTap(std::function<void()> onTap) {
        onTap_ = std::move(onTap);
        setCursor(Qt::PointingHandCursor);
    }
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(box, radius_, radius_);
        if (outline_.alpha() > 0 && outlineWidth_ > 0) {
            const double inset = outlineWidth_ / 2;
            p.setPen(QPen(outline_, outlineWidth_));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (onTap_ && e->button() == Qt::LeftButton)
            e->accept();
        else
            QWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            onTap_();
        else
            QWidget::mouseReleaseEvent(e);
    }

  private:
    int radius_;
    QColor fill_ = Qt::transparent;
    QColor outline_ = Qt::transparent;
    double outlineWidth_ = 0;
    std::function<void()> onTap_;
};

// Text in a rounded, tinted box.
QLabel* badge(const QString& s, QFont::Weight weight, const QColor& colour, const QColor& fill, int padH,
              int padV, int radius) {
    auto* l = new QLabel(s);
    l->setTextFormat(Qt::PlainText);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    f.setWeight(weight);
    l->setFont(f);
    l->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: %4px %5px; }")
            .arg(css(colour), css(fill))
            .arg(radius)
            .arg(padV)
            .arg(padH));
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

// The width of the key badges' column: 120, or the widest badge when one is wider.
int badgeColumn(const QList<QLabel*>& badges) {
    int width = 120;
    for (QLabel* b : badges)
        width = std::max(width, b->sizeHint().width());
    return width;
}

// A slot `width` wide that holds w at its centre or leading edge.
QWidget* slotted(QWidget* w, int width, Qt::Alignment a) {
    auto* box = new QWidget;
    box->setFixedWidth(width);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 0, a | Qt::AlignVCenter);
    return box;
}

// The accent-filled button in its large size, as wide as the step.
QPushButton* prominentButton(const QString& label, const QString& icon = QString()) {
    auto* b = new ProminentButton(label);
    b->setFont(ViewStyle::font(Size::body, QFont::Medium));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(30);
    if (!icon.isEmpty()) {
        b->setIcon(Symbols::icon(icon, Qt::white, 14));
        b->setIconSize(QSize(14, 14));
    }
    return b;
}

// A small plain text button (no bezel, no fill).
QPushButton* plainButton(const QString& label, const QColor& colour) {
    auto* b = new QPushButton(label);
    b->setFont(ViewStyle::font(Size::caption));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 2px; }")
            .arg(css(colour)));
    return b;
}

// The indeterminate progress indicator; it turns only while on screen.
class Spinner : public QWidget {
  public:
    explicit Spinner(int size, QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(size, size);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }

  protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = width() / 2.0;
        const QColor base = palette().color(QPalette::WindowText);
        for (int i = 0; i < 12; ++i) {
            p.save();
            p.translate(r, r);
            p.rotate(i * 30.0);
            p.setPen(QPen(alpha(base, 0.15 + 0.75 * ((i + 12 - step_) % 12) / 11.0), r * 0.16, Qt::SolidLine,
                          Qt::RoundCap));
            p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
            p.restore();
        }
    }

  private:
    QTimer timer_;
    int step_ = 0;
};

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

// ---------------------------------------------------------------------------

OnboardingView::Installer OnboardingView::Installer::shared() {
    Installer i;
    i.state = [] { return LocalSetupService::shared().state(); };
    // The run goes on by itself, also when the wizard is closed.
    i.setupLocalMode = [](bool stt, bool polish) { LocalSetupService::shared().setupLocalMode(stt, polish); };
    i.observe = [](QObject* context, std::function<void()> onChange) {
        return QObject::connect(&LocalSetupService::shared(), &LocalSetupService::stateChanged, context,
                                [onChange] { onChange(); });
    };
    return i;
}

OnboardingView::OnboardingView(QWidget* parent)
    : OnboardingView(AppSettings::shared(), Installer::shared(), parent) {}

OnboardingView::OnboardingView(AppSettings& settings, Installer localSetup, QWidget* parent)
    : QWidget(parent), settings_(settings), localSetup_(std::move(localSetup)),
      micGranted_(PermissionManager::micPermissionGranted()),
      accessibilityGranted_(PermissionManager::accessibilityGranted()) {
    setFixedSize(viewSize, viewSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    progressBar_ = new ProgressBar(this);
    stepArea_ = new StepArea(this);
    layout->addWidget(progressBar_);
    layout->addWidget(stepArea_, 1);

    connect(&settings_, &AppSettings::changed, this, [this] { refresh(); });
    if (localSetup_.observe)
        localSetup_.observe(this, [this] {
            installPressed_ = false;
            refresh();
        });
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
    return settings_.sttProvider() == QLatin1String("local") ||
           settings_.polishProvider() == QLatin1String("ollama");
}

double OnboardingView::progress() const {
    return progressBar_->fraction();
}

QString OnboardingView::modeDescription(const QString& id) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("raw"), QStringLiteral("Exact transcription, no changes")},
        {QStringLiteral("clean"), QStringLiteral("Fix punctuation & filler words")},
        {QStringLiteral("professional"), QStringLiteral("Business communication")},
        {QStringLiteral("marketing"), QStringLiteral("Punchy, benefit-driven copy")},
        {QStringLiteral("email"), QStringLiteral("Structured email format")},
        {QStringLiteral("coding"), QStringLiteral("Technical documentation")},
        {QStringLiteral("casual"), QStringLiteral("Chat message style")},
        {QStringLiteral("claude_prompt"), QStringLiteral("Generate Claude AI prompts")},
        {QStringLiteral("chatgpt_prompt"), QStringLiteral("Generate ChatGPT prompts")},
    };
    return table.value(id);
}

void OnboardingView::advance(Movement movement) {
    ++step_;
    showStep(movement, g_animations);
}

void OnboardingView::showStep(Movement movement, bool animated) {
    stopAccessibilityPolls(); // they belong to the step being left
    progressBar_->setFraction(double(step_ + 1) / totalSteps, animated);
    Step s = buildStep(step_);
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
    if (!e->spontaneous()) stopAccessibilityPolls(); // the wizard was closed
}

OnboardingView::Step OnboardingView::buildStep(int step) {
    Step s;
    switch (step) {
    case 0:
        s = welcomeStep();
        break;
    case 1:
        s = permissionsStep();
        break;
    case 2:
        s = speechStep();
        break;
    case 3:
        s = polishStep();
        break;
    case 4:
        s = localInstallStep();
        break;
    case 5:
        s = languageStep();
        break;
    case 6:
        s = howToDictateStep();
        break;
    case 7:
        s = polishModesStep();
        break;
    default:
        s = readyStep();
        break;
    }
    s.widget->setContentsMargins(32, 32, 32, 32);
    s.widget->setObjectName(QStringLiteral("step%1").arg(std::clamp(step, 0, totalSteps - 1)));
    return s;
}

// --- shared pieces ----------------------------------------------------------

QWidget* OnboardingView::stepHeader(const QString& icon, const QString& title, const QString& subtitle) {
    auto* w = new QWidget;
    Column c(w, 8);
    c.add(ViewStyle::symbol(icon, 36, ViewStyle::blue()), Qt::AlignHCenter);
    c.add(text(title, Size::title2, QFont::Bold, palette().color(QPalette::WindowText)), Qt::AlignHCenter);
    c.add(centredText(subtitle, Size::subheadline, QFont::Normal, ViewStyle::secondary(palette())));
    return w;
}

QWidget* OnboardingView::featureBullet(const QString& icon, const QString& label) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(12);
    row->addWidget(slotted(ViewStyle::symbol(icon, Size::body + 2, ViewStyle::blue()), 24, Qt::AlignHCenter));
    row->addWidget(text(label, Size::body, QFont::Normal, palette().color(QPalette::WindowText)));
    row->addStretch(1);
    return w;
}

QPushButton* OnboardingView::nextButton(const QString& label) {
    QPushButton* b = prominentButton(label);
    connect(b, &QPushButton::clicked, this, [this] { advance(Movement::next); });
    return b;
}

QPushButton* OnboardingView::skipButton(const QString& label, std::function<void()> action) {
    QPushButton* b = plainButton(label, ViewStyle::secondary(palette()));
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return b;
}

// --- welcome and permissions ------------------------------------------------

OnboardingView::Step OnboardingView::welcomeStep() {
    auto* w = new QWidget;
    Column c(w, 16);
    c.stretch();
    c.add(glowingSymbol(QStringLiteral("mic.circle.fill"), 72, ViewStyle::blue()), Qt::AlignHCenter);
    c.add(text(QStringLiteral("Brindlewave"), 32, QFont::Bold, palette().color(QPalette::WindowText)),
          Qt::AlignHCenter);
    c.add(text(QStringLiteral("Your voice — polished and pasted."), Size::title3, QFont::Normal,
               ViewStyle::secondary(palette())),
          Qt::AlignHCenter);
    auto* bullets = new QWidget;
    Column b(bullets, 8);
    b.add(featureBullet(QStringLiteral("keyboard"), QStringLiteral("Hold a key, speak, release")));
    b.add(featureBullet(QStringLiteral("sparkles"), QStringLiteral("AI cleans up your text instantly")));
    b.add(featureBullet(QStringLiteral("doc.on.clipboard"),
                        QStringLiteral("Auto-pasted wherever your cursor is")));
    c.addSpace(8);
    c.add(bullets);
    c.stretch();
    c.add(nextButton(QStringLiteral("Let's set up")));
    return {w, {}};
}

OnboardingView::Step OnboardingView::permissionsStep() {
    auto* w = new QWidget;
    Column c = headed(w, stepHeader(QStringLiteral("lock.shield"), QStringLiteral("Permissions"),
                                    QStringLiteral("Brindlewave needs two permissions to work")));

    // One card; its refresh shows the Grant button or the check mark.
    struct CardParts {
        Card* card;
        QLabel* symbol;
        QString icon;
        QPushButton* grant;
        QLabel* check;
    };
    auto permissionCard = [this](const QString& icon, const QString& title, const QString& desc,
                                 std::function<void()> action) {
        auto* card = new Card(12);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(14);
        QLabel* symbol = ViewStyle::symbol(icon, 22, ViewStyle::blue());
        row->addWidget(slotted(symbol, 32, Qt::AlignHCenter));
        auto* texts = new QWidget;
        Column t(texts, 2);
        t.add(text(title, Size::headline, QFont::Bold, palette().color(QPalette::WindowText)));
        t.add(text(desc, Size::caption, QFont::Normal, ViewStyle::secondary(palette())));
        row->addWidget(texts);
        row->addStretch(1);
        auto* grant = new ProminentButton(QStringLiteral("Grant"));
        connect(grant, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        row->addWidget(grant);
        QLabel* check = ViewStyle::symbol(QStringLiteral("checkmark.circle.fill"), 22, ViewStyle::green());
        row->addWidget(check);
        return CardParts{card, symbol, icon, grant, check};
    };

    auto cards = new QWidget;
    Column cc(cards, 16);
    QPointer<OnboardingView> self(this);
    const CardParts mic = permissionCard(QStringLiteral("mic.fill"), QStringLiteral("Microphone Access"),
                                         QStringLiteral("To hear your voice when you dictate"), [self] {
                                             PermissionManager::requestMicPermission([self](bool granted) {
                                                 if (!self) return;
                                                 self->micGranted_ = granted;
                                                 self->refresh();
                                             });
                                         });
    const CardParts access =
        permissionCard(QStringLiteral("hand.raised.fill"), QStringLiteral("Accessibility Access"),
                       QStringLiteral("To paste text at your cursor position"), [this, w] {
                           // There is no prompt to show here: the trust is the X server's
                           // input extensions. Ask anyway, then watch for it.
                           PermissionManager::accessibilityGranted();
                           startAccessibilityPoll(w);
                       });
    cc.add(mic.card);
    cc.add(access.card);
    c.add(cards);
    c.add(centredText(QStringLiteral("These permissions stay on your computer. We never access your data."),
                      Size::caption, QFont::Normal, ViewStyle::tertiary(palette())));
    c.stretch();
    c.add(nextButton());

    auto show = [](const CardParts& p, bool granted) {
        const QColor symbolColour = granted ? ViewStyle::green() : ViewStyle::blue();
        ViewStyle::setSymbol(p.symbol, p.icon, 22, symbolColour);
        p.card->setLook(granted ? alpha(ViewStyle::green(), 0.05) : secondaryFill(p.card, 0.05),
                        granted ? alpha(ViewStyle::green(), 0.3) : QColor(Qt::transparent), 1.5);
        p.card->setProperty("granted", granted);
        p.grant->setVisible(!granted);
        p.check->setVisible(granted);
    };
    return {w, [this, show, mic, access] {
                show(mic, micGranted_);
                show(access, accessibilityGranted_);
            }};
}

void OnboardingView::startAccessibilityPoll(QWidget* owner) {
    // Each press runs a poll of its own, with its own count, beside any other.
    auto* timer = new QTimer(owner);
    timer->setObjectName(QStringLiteral("accessibilityPoll"));
    timer->setInterval(pollInterval_);
    auto ticks = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, ticks] {
        ++*ticks;
        if (PermissionManager::accessibilityGranted()) {
            timer->stop();
            timer->deleteLater();
            accessibilityGranted_ = true;
            refresh();
        } else if (*ticks >= pollTickLimit) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void OnboardingView::stopAccessibilityPolls() {
    for (QTimer* t : findChildren<QTimer*>(QStringLiteral("accessibilityPoll"))) {
        t->stop();
        t->deleteLater();
    }
}

// --- engine choice ------------------------------------------------------------

struct OnboardingView::EngineTexts {
    QString icon, title, subtitle;
    QString cloudTitle, cloudSubtitle, cloudValue;
    QString localTitle, localSubtitle, localValue;
    QString keyCaption, placeholder, linkText;
    QUrl linkUrl;
    std::function<QString(const AppSettings&)> provider;
    std::function<void(AppSettings&, const QString&)> setProvider;
    std::function<QString(const AppSettings&)> key;
    std::function<void(AppSettings&, const QString&)> setKey;
};

OnboardingView::Step OnboardingView::speechStep() {
    return engineStep(
        {QStringLiteral("mic.fill"), QStringLiteral("Speech Recognition"),
         QStringLiteral("Choose how Brindlewave hears you"), QStringLiteral("☁️ Groq Cloud"),
         QStringLiteral("Blazing fast, highly accurate, free API key"), QStringLiteral("groq"),
         QStringLiteral("💻 Local (faster-whisper)"), QStringLiteral("Fully offline, ~1.6GB download, slower"),
         QStringLiteral("local"), QStringLiteral("Groq API Key"), QStringLiteral("gsk_..."),
         QStringLiteral("Get free key →"), KeyPages::groq(), &AppSettings::sttProvider,
         &AppSettings::setSttProvider, &AppSettings::groqApiKey, &AppSettings::setGroqApiKey});
}

OnboardingView::Step OnboardingView::polishStep() {
    return engineStep(
        {QStringLiteral("sparkles"), QStringLiteral("Text Polishing"),
         QStringLiteral("AI cleans up grammar, removes filler words, and formats your text"),
         QStringLiteral("☁️ Anthropic Claude"), QStringLiteral("Best quality, ~$0.001 per dictation"),
         QStringLiteral("anthropic"), QStringLiteral("💻 Ollama (Local)"),
         QStringLiteral("Free, offline, requires Ollama app installed"), QStringLiteral("ollama"),
         QStringLiteral("Anthropic API Key"), QStringLiteral("sk-ant-..."), QStringLiteral("Get key →"),
         KeyPages::anthropic(), &AppSettings::polishProvider, &AppSettings::setPolishProvider,
         &AppSettings::anthropicApiKey, &AppSettings::setAnthropicApiKey});
}

OnboardingView::Step OnboardingView::engineStep(const EngineTexts& t) {
    auto* w = new QWidget;
    Column c = headed(w, stepHeader(t.icon, t.title, t.subtitle));

    struct ProviderCard {
        Card* card;
        QLabel* check;
        QString value;
    };
    auto providerCard = [this, &t](const QString& title, const QString& subtitle, const QString& value) {
        auto* card = new Card(10);
        card->setObjectName(QStringLiteral("providerCard:") + value);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 12, 12, 12);
        auto* texts = new QWidget;
        Column tc(texts, 2);
        tc.add(text(title, Size::headline, QFont::Bold, palette().color(QPalette::WindowText)));
        tc.add(text(subtitle, Size::caption, QFont::Normal, ViewStyle::secondary(palette())));
        row->addWidget(texts);
        row->addStretch(1);
        QLabel* check =
            ViewStyle::symbol(QStringLiteral("checkmark.circle.fill"), Size::title3, ViewStyle::blue());
        row->addWidget(check);
        // One write of the card's value, without moving on.
        card->setOnTap([this, setProvider = t.setProvider, value] { setProvider(settings_, value); });
        return ProviderCard{card, check, value};
    };
    auto* cards = new QWidget;
    Column cc(cards, 12);
    const ProviderCard cloud = providerCard(t.cloudTitle, t.cloudSubtitle, t.cloudValue);
    const ProviderCard local = providerCard(t.localTitle, t.localSubtitle, t.localValue);
    cc.add(cloud.card);
    cc.add(local.card);
    c.add(cards);

    auto* keyBlock = new QWidget;
    keyBlock->setObjectName(QStringLiteral("keyBlock"));
    Column kc(keyBlock, 8);
    kc.addSpace(4);
    kc.add(text(t.keyCaption, Size::caption, QFont::Bold, palette().color(QPalette::WindowText)));
    auto* field = new SecretKeyField(t.placeholder);
    field->setObjectName(QStringLiteral("keyField"));
    field->setAccessibleName(t.keyCaption);
    field->showValue(t.key(settings_));
    // Every keystroke is stored at once (in the keychain, through the settings).
    connect(field, &QLineEdit::textEdited, this,
            [this, setKey = t.setKey](const QString& v) { setKey(settings_, v); });
    kc.add(field);
    auto* linkRow = new QWidget;
    auto* lr = new QHBoxLayout(linkRow);
    lr->setContentsMargins(0, 0, 0, 0);
    auto* link = new LinkLabel(t.linkText, t.linkUrl);
    link->setObjectName(QStringLiteral("keyLink"));
    lr->addWidget(link);
    lr->addStretch(1);
    lr->addWidget(skipButton(QStringLiteral("Use local instead"),
                             [this, setProvider = t.setProvider, value = t.localValue] {
                                 setProvider(settings_, value);
                                 advance(Movement::standard);
                             }));
    kc.add(linkRow);
    c.add(keyBlock);
    c.stretch();
    c.add(nextButton());

    auto refresh = [this, cloud, local, keyBlock, field, provider = t.provider, key = t.key] {
        const QString chosen = provider(settings_);
        for (const ProviderCard& p : {cloud, local}) {
            const bool selected = chosen == p.value;
            p.card->setLook(selected ? alpha(accent(), 0.1) : secondaryFill(p.card, 0.05),
                            selected ? accent() : QColor(Qt::transparent), 2);
            p.card->setProperty("selected", selected);
            p.check->setVisible(selected);
        }
        keyBlock->setVisible(chosen == cloud.value);
        // Another writer (the settings window) may have changed the key.
        field->showValue(key(settings_));
    };
    return {w, refresh};
}

// --- local install ------------------------------------------------------------

void OnboardingView::startInstall() {
    // A second press before the installer answers starts nothing.
    if (installPressed_ || !localSetup_.setupLocalMode) return;
    installPressed_ = true;
    localSetup_.setupLocalMode(settings_.sttProvider() == QLatin1String("local"),
                               settings_.polishProvider() == QLatin1String("ollama"));
}

void OnboardingView::switchToCloud() {
    settings_.setSttProvider(QStringLiteral("groq"));
    settings_.setPolishProvider(QStringLiteral("anthropic"));
    advance(Movement::standard);
}

OnboardingView::Step OnboardingView::localInstallStep() {
    auto* w = new QWidget;
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    auto passedOver = std::make_shared<bool>(false);
    auto shown = std::make_shared<QString>(); // what the content shows, to rebuild only on a change
    auto content = std::make_shared<QPointer<QWidget>>();

    auto installRow = [this](const QString& icon, const QString& label, const QString& size) {
        auto* card = new Card(8);
        card->setLook(secondaryFill(card, 0.05), Qt::transparent, 0);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(12);
        row->addWidget(
            slotted(ViewStyle::symbol(icon, Size::title3, ViewStyle::blue()), 28, Qt::AlignHCenter));
        row->addWidget(text(label, Size::subheadline, QFont::Normal, palette().color(QPalette::WindowText)));
        row->addStretch(1);
        row->addWidget(text(size, Size::caption, QFont::Normal, ViewStyle::tertiary(palette())));
        return card;
    };

    // How a run ended: a large symbol, a bold title and the detail under it.
    auto outcome = [this](int spacing, const QString& icon, const QColor& colour, const QString& title,
                          QLabel* detail) {
        auto* block = new QWidget;
        Column b(block, spacing);
        b.add(ViewStyle::symbol(icon, 48, colour), Qt::AlignHCenter);
        b.add(text(title, Size::title3, QFont::Bold, palette().color(QPalette::WindowText)),
              Qt::AlignHCenter);
        b.add(detail); // centred and wrapped by itself, over the whole width
        return block;
    };

    auto build = [this, installRow, outcome](const SetupState& state) {
        auto* box = new QWidget;
        Column c = headed(
            box, stepHeader(QStringLiteral("arrow.down.circle"), QStringLiteral("Installing Local Mode"),
                            QStringLiteral("Setting up offline speech recognition and AI polishing")));
        switch (state.stateCase()) {
        case SetupState::Case::idle: {
            auto* list = new QWidget;
            list->setObjectName(QStringLiteral("downloadList"));
            Column l(list, 12);
            l.add(installRow(QStringLiteral("cpu"), QStringLiteral("Python environment"),
                             QStringLiteral("~50 MB")));
            if (settings_.sttProvider() == QLatin1String("local"))
                l.add(installRow(QStringLiteral("mic.fill"), QStringLiteral("Whisper speech model"),
                                 QStringLiteral("~1.6 GB")));
            if (settings_.polishProvider() == QLatin1String("ollama"))
                l.add(installRow(QStringLiteral("sparkles"), QStringLiteral("Ollama + language model"),
                                 QStringLiteral("~1.9 GB")));
            l.add(centredText(QStringLiteral("This may take a few minutes depending on your internet speed."),
                              Size::caption, QFont::Normal, ViewStyle::tertiary(palette())));
            c.add(list);
            c.stretch();
            QPushButton* install =
                prominentButton(QStringLiteral("Install Now"), QStringLiteral("arrow.down.circle.fill"));
            connect(install, &QPushButton::clicked, this, [this] { startInstall(); });
            c.add(install);
            c.add(skipButton(QStringLiteral("Skip — use cloud mode instead"), [this] { switchToCloud(); }),
                  Qt::AlignHCenter);
            break;
        }
        case SetupState::Case::installing: {
            auto* progress = new QWidget;
            Column p(progress, 20);
            p.add(new Spinner(36), Qt::AlignHCenter);
            QLabel* stepText = centredText(state.text(), Size::subheadline, QFont::Medium,
                                           palette().color(QPalette::WindowText));
            stepText->setObjectName(QStringLiteral("installStep"));
            p.add(stepText);
            p.add(centredText(QStringLiteral("Please don't close the app during installation."),
                              Size::caption, QFont::Normal, ViewStyle::tertiary(palette())));
            c.add(progress);
            c.stretch();
            break;
        }
        case SetupState::Case::error: {
            QLabel* message =
                centredText(state.text(), Size::caption, QFont::Normal, ViewStyle::secondary(palette()));
            message->setObjectName(QStringLiteral("installError"));
            QWidget* block = outcome(12, QStringLiteral("exclamationmark.triangle.fill"), ViewStyle::orange(),
                                     QStringLiteral("Installation issue"), message);
            c.add(block);
            c.stretch();
            QPushButton* retry = prominentButton(QStringLiteral("Retry"), QStringLiteral("arrow.clockwise"));
            connect(retry, &QPushButton::clicked, this, [this] { startInstall(); });
            c.add(retry);
            c.add(skipButton(QStringLiteral("Switch to cloud mode"), [this] { switchToCloud(); }),
                  Qt::AlignHCenter);
            break;
        }
        case SetupState::Case::done: {
            QWidget* block =
                outcome(16, QStringLiteral("checkmark.circle.fill"), ViewStyle::green(),
                        QStringLiteral("Local mode installed!"),
                        centredText(QStringLiteral("Everything is set up for fully offline dictation."),
                                    Size::subheadline, QFont::Normal, ViewStyle::secondary(palette())));
            c.add(block);
            c.stretch();
            c.add(nextButton());
            break;
        }
        }
        return box;
    };

    auto refresh = [this, outer, passedOver, shown, content, build] {
        if (!needsLocalInstall()) {
            retire(*content);
            *shown = QString();
            // Nothing to install: move on once, as soon as the step is on screen.
            if (!std::exchange(*passedOver, true))
                MainThread::post(this, [this, step = step_] {
                    if (step_ == step) advance(Movement::standard);
                });
            return;
        }
        const SetupState state = localSetup_.state ? localSetup_.state() : SetupState::idle();
        const QString key = QStringLiteral("%1|%2|%3|%4")
                                .arg(int(state.stateCase()))
                                .arg(state.text(), settings_.sttProvider(), settings_.polishProvider());
        if (*content && key == *shown) return;
        *shown = key;
        retire(*content);
        QWidget* box = build(state);
        *content = box;
        outer->addWidget(box);
        box->show(); // at once, not after the event
    };
    return {w, refresh};
}

// --- language, how to dictate, polish modes, ready --------------------------------

OnboardingView::Step OnboardingView::languageStep() {
    auto* w = new QWidget;
    Column c =
        headed(w, stepHeader(QStringLiteral("globe"), QStringLiteral("Language"),
                             QStringLiteral("Pick your primary language or let Brindlewave auto-detect")));

    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("languagePicker"));
    auto* pl = new QHBoxLayout(picker);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(10);
    pl->addWidget(
        text(QStringLiteral("Language"), Size::body, QFont::Normal, palette().color(QPalette::WindowText)), 0,
        Qt::AlignTop);
    auto* radios = new QWidget;
    auto* rl = new QVBoxLayout(radios);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(1);
    auto* group = new QButtonGroup(radios);
    QList<QPair<QString, QRadioButton*>> buttons;
    for (const Language& lang : AppSettings::languages()) {
        auto* r = new QRadioButton(lang.name);
        r->setFont(ViewStyle::font(Size::body));
        group->addButton(r);
        rl->addWidget(r);
        buttons.append({lang.code, r});
        connect(r, &QRadioButton::clicked, this, [this, code = lang.code] { settings_.setLanguage(code); });
    }
    pl->addWidget(radios);
    c.add(picker, Qt::AlignHCenter);
    c.add(centredText(QStringLiteral("You can switch languages anytime from Settings.\n"
                                     "Brindlewave also supports mixing languages mid-sentence."),
                      Size::caption, QFont::Normal, ViewStyle::tertiary(palette())));
    c.stretch();
    c.add(nextButton());

    return {w, [this, group, buttons] {
                // A stored code that is not in the list leaves every button off.
                const QString stored = settings_.language();
                group->setExclusive(false);
                for (const auto& [code, button] : buttons)
                    button->setChecked(code == stored);
                group->setExclusive(true);
            }};
}

OnboardingView::Step OnboardingView::howToDictateStep() {
    auto* w = new QWidget;
    Column c = headed(w, stepHeader(QStringLiteral("keyboard"), QStringLiteral("How to Dictate"),
                                    QStringLiteral("Three ways to use your voice")));
    struct HotkeyCard {
        QString keys, title, desc;
        QColor colour;
    };
    const QList<HotkeyCard> table{
        {QStringLiteral("Hold Hotkey"), QStringLiteral("Push-to-Talk"),
         QStringLiteral("Hold the key, speak, release. Text appears at your cursor."), ViewStyle::blue()},
        {QStringLiteral("Hotkey + Shift"), QStringLiteral("Hands-Free Mode"),
         QStringLiteral("Hold both keys to start, release when done. For longer dictation."), purple()},
        {QStringLiteral("Double-tap"), QStringLiteral("Voice Search"),
         QStringLiteral("Tap your hotkey twice, ask a question. AI searches the web and answers."),
         ViewStyle::orange()},
    };
    QList<QLabel*> badges;
    for (const HotkeyCard& h : table)
        badges << badge(h.keys, QFont::Bold, h.colour, alpha(h.colour, 0.1), 10, 6, 6);
    const int column = badgeColumn(badges); // so the three titles start at one position
    auto hotkeyCard = [this, column](QLabel* keys, const QString& title, const QString& desc) {
        auto* card = new Card(10);
        card->setLook(secondaryFill(card, 0.03), Qt::transparent, 0);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(14);
        row->addWidget(slotted(keys, column, Qt::AlignHCenter));
        auto* texts = new QWidget;
        Column t(texts, 2);
        t.add(text(title, Size::subheadline, QFont::Bold, palette().color(QPalette::WindowText)));
        QLabel* d = text(desc, Size::caption, QFont::Normal, ViewStyle::secondary(palette()));
        d->setWordWrap(true);
        t.add(d);
        row->addWidget(texts, 1);
        return card;
    };
    auto* cards = new QWidget;
    Column cc(cards, 14);
    for (int i = 0; i < table.size(); ++i)
        cc.add(hotkeyCard(badges[i], table[i].title, table[i].desc));
    c.add(cards);
    c.stretch();
    c.add(nextButton());
    return {w, {}};
}

OnboardingView::Step OnboardingView::polishModesStep() {
    auto* w = new QWidget;
    Column c = headed(w, stepHeader(QStringLiteral("wand.and.stars"), QStringLiteral("Polish Modes"),
                                    QStringLiteral("Choose how your text gets cleaned up")));
    auto* grid = new QWidget;
    auto* gl = new QGridLayout(grid);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setVerticalSpacing(8);
    gl->setHorizontalSpacing(8);
    gl->setColumnStretch(0, 1);
    gl->setColumnStretch(1, 1);
    QList<QPair<QString, Card*>> cards;
    const QList<PolishMode>& modes = PolishMode::builtIn();
    for (int i = 0; i < modes.size(); ++i) {
        const PolishMode& m = modes[i];
        auto* card = new Card(8);
        card->setObjectName(QStringLiteral("modeCard:") + m.id);
        card->setMinimumWidth(10);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(text(m.emoji, Size::title3, QFont::Normal, palette().color(QPalette::WindowText)));
        auto* texts = new QWidget;
        Column t(texts, 1);
        t.add(text(m.label, Size::caption, QFont::Bold, palette().color(QPalette::WindowText)));
        QLabel* d = text(modeDescription(m.id), 9, QFont::Normal, ViewStyle::secondary(palette()));
        d->setObjectName(QStringLiteral("modeDescription"));
        d->setMinimumWidth(10);
        d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // one line; a long one is cut
        t.add(d);
        row->addWidget(texts, 1);
        // No movement: the highlight moves to the tapped card at once.
        card->setOnTap([this, id = m.id] { settings_.setActivePolishMode(id); });
        gl->addWidget(card, i / 2, i % 2);
        cards.append({m.id, card});
    }
    c.add(grid);
    auto* footer = new QWidget;
    Column f(footer, 4);
    f.add(centredText(QStringLiteral("Switch modes anytime from the menu bar."), Size::caption, QFont::Normal,
                      ViewStyle::secondary(palette())));
    f.add(centredText(QStringLiteral("Create unlimited custom modes in Settings → Scenarios."), Size::caption,
                      QFont::Normal, ViewStyle::tertiary(palette())));
    c.add(footer);
    c.stretch();
    c.add(nextButton());

    return {w, [this, cards] {
                const QString active = settings_.activePolishMode();
                for (const auto& [id, card] : cards) {
                    const bool selected = id == active;
                    card->setLook(selected ? alpha(accent(), 0.1) : secondaryFill(card, 0.05),
                                  selected ? accent() : QColor(Qt::transparent), 1.5);
                    card->setProperty("selected", selected);
                }
            }};
}

OnboardingView::Step OnboardingView::readyStep() {
    auto* w = new QWidget;
    Column c(w, 16);
    c.stretch();
    c.add(glowingSymbol(QStringLiteral("checkmark.circle.fill"), 72, ViewStyle::green()), Qt::AlignHCenter);
    c.add(text(QStringLiteral("You're all set!"), 28, QFont::Bold, palette().color(QPalette::WindowText)),
          Qt::AlignHCenter);
    c.addSpace(4);
    c.add(
        text(QStringLiteral("Quick Reference"), Size::caption, QFont::Bold, ViewStyle::secondary(palette())),
        Qt::AlignHCenter);

    auto* box = new Card(12);
    box->setLook(secondaryFill(box, 0.05), Qt::transparent, 0);
    Column rows(box, 10);
    rows.layout()->setContentsMargins(16, 16, 16, 16);
    const QList<QPair<QString, QString>> table{
        {QStringLiteral("Hold Hotkey"), QStringLiteral("Dictate (push-to-talk)")},
        {QStringLiteral("Hotkey+Shift"), QStringLiteral("Hands-free dictation")},
        {QStringLiteral("2× Hotkey"), QStringLiteral("Voice Search")},
        {QStringLiteral("Right-click file"), QStringLiteral("Transcribe & Summarize")},
        {QStringLiteral("Menu bar icon"), QStringLiteral("Settings, modes, history")},
    };
    QList<QLabel*> badges;
    for (const auto& [keys, action] : table)
        badges << badge(keys, QFont::DemiBold, palette().color(QPalette::WindowText), secondaryFill(box, 0.1),
                        8, 3, 4);
    const int column = badgeColumn(badges);
    auto refRow = [this, column](QLabel* keys, const QString& action) {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(slotted(keys, column, Qt::AlignLeft));
        l->addWidget(text(action, Size::caption, QFont::Normal, ViewStyle::secondary(palette())));
        l->addStretch(1);
        return row;
    };
    for (int i = 0; i < table.size(); ++i)
        rows.add(refRow(badges[i], table[i].second));
    c.add(box);
    c.stretch();

    QPushButton* finish = prominentButton(QStringLiteral("Start Using Brindlewave"));
    connect(finish, &QPushButton::clicked, this, [this] {
        // Stored first, so the wizard is done even if closing fails.
        settings_.setHasCompletedOnboarding(true);
        emit dismissRequested();
    });
    c.add(finish);
    return {w, {}};
}
