/*
 * Shows the install step for the local engines from an installer's state and the two chosen
 * engines. LocalInstaller turns a LocalSetupService into callbacks. LocalInstallView subscribes
 * through them and to provider changes in AppSettings, and each change calls refresh(). refresh()
 * rebuilds the whole content with build() only when the state or either provider differs from what
 * is on screen. build() picks one of four layouts by the state's case; its buttons call
 * startInstall(), which ignores repeat presses until the installer answers, or switchToCloud(),
 * which stores both cloud engines.
 */
#include "settings/LocalInstallView.h"

#include "core/AppSettings.h"
#include "engines/Providers.h"
#include "localsetup/LocalSetupService.h"
#include "ui/SpinnerView.h"
#include "ui/StepKit.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace StepKit;

// The process-wide service, wrapped the same way of() wraps any other.
LocalInstaller LocalInstaller::shared() {
    return of(LocalSetupService::shared());
}

LocalInstaller LocalInstaller::of(LocalSetupService& service) {
    LocalInstaller i;
    // Every callback captures the service by reference, so the service must outlive this installer
    // and every copy of it.
    i.state = [&service] { return service.state(); };
    // The run goes on by itself, also when the view that started it is closed.
    i.setupLocalMode = [&service](bool stt, bool polish) { service.setupLocalMode(stt, polish); };
    // Both a state change and a finished install check call onChange; the context object ties the
    // connections to its lifetime, so they are dropped when the view is destroyed.
    i.observe = [&service](QObject* context, std::function<void()> onChange) {
        QObject::connect(&service, &LocalSetupService::stateChanged, context, onChange);
        QObject::connect(&service, &LocalSetupService::installChecked, context, onChange);
    };
    i.speechInstalled = [&service] { return service.isSpeechEngineInstalled(); };
    i.ollamaInstalled = [&service] { return service.isOllamaInstalled(); };
    return i;
}

namespace {

// Whether the chosen speech engine runs locally; this decides which rows the idle list shows and
// what setupLocalMode is asked to install.
bool localSpeech(const AppSettings& s) {
    return s.speechProvider().isLocal;
}
bool localPolish(const AppSettings& s) {
    return s.polishingProvider().isLocal;
}

// One download row: a 28-pixel icon slot, the label, a stretch, then the size pushed to the right
// edge.
QWidget* installRow(const QPalette& pal, const QString& icon, const QString& label, const QString& size) {
    auto* card = new Card(8);
    card->setLook(secondaryFill(card, 0.05), Qt::transparent, 0);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(slotted(ViewStyle::symbol(icon, Size::title3, ViewStyle::blue()), 28, Qt::AlignHCenter));
    row->addWidget(
        text(label, Size::subheadline, QFont::Normal, pal.color(QPalette::Active, QPalette::WindowText)));
    row->addStretch(1);
    row->addWidget(text(size, Size::caption, QFont::Normal, ViewStyle::tertiary(pal)));
    return card;
}

// How a run ended: a large symbol, a bold title and the detail under it.
QWidget* outcome(const QPalette& pal, int spacing, const QString& icon, const QColor& colour,
                 const QString& title, QLabel* detail) {
    auto* block = new QWidget;
    Column b(block, spacing);
    b.add(ViewStyle::symbol(icon, 48, colour), Qt::AlignHCenter);
    b.add(text(title, Size::title3, QFont::Bold, pal.color(QPalette::Active, QPalette::WindowText)),
          Qt::AlignHCenter);
    b.add(detail); // centred and wrapped by itself, over the whole width
    return block;
}

} // namespace

LocalInstallView::LocalInstallView(AppSettings& settings, LocalInstaller installer, Options options,
                                   QWidget* parent)
    : QWidget(parent), settings_(settings), installer_(std::move(installer)), options_(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An installer without observe never refreshes the view by itself; only provider changes in
    // the settings rebuild it then.
    if (installer_.observe)
        installer_.observe(this, [this] {
            // Any signal from the installer counts as its answer and clears pressed_, so Install
            // Now or Retry can start a new run.
            pressed_ = false;
            refresh();
        });
    // Only the two provider keys matter here, because they decide the idle rows and what Install
    // Now installs.
    connect(&settings_, &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("sttProvider") || key == QLatin1String("polishProvider")) refresh();
    });
    refresh();
}

void LocalInstallView::refresh() {
    // Without a state callback the view stays on the idle layout.
    const SetupState state = installer_.state ? installer_.state() : SetupState::idle();
    // Builds a key such as "<case>|Downloading model|<stt id>|<polish id>"; the multi-argument
    // arg() fills %2 to %4 in one pass.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(int(state.stateCase()))
                            .arg(state.text(), settings_.sttProvider(), settings_.polishProvider());
    // content_ is a QPointer, so content destroyed elsewhere also forces a rebuild even when the
    // key is unchanged.
    if (content_ && key == shown_) return;
    shown_ = key;
    retire(content_);
    content_ = build(state);
    layout()->addWidget(content_);
    content_->show(); // at once, not after the event
}

void LocalInstallView::startInstall() {
    // A second press before the installer answers starts nothing.
    if (pressed_ || !installer_.setupLocalMode) return;
    pressed_ = true;
    // The engines to install are read from the settings at press time, not from the rows built
    // earlier.
    installer_.setupLocalMode(localSpeech(settings_), localPolish(settings_));
}

void LocalInstallView::switchToCloud() {
    // Stores the cloud engine of each kind; afterCloudSwitch runs only once both are stored.
    settings_.setSttProvider(Providers::cloudOf(EngineKind::SpeechToText).id);
    settings_.setPolishProvider(Providers::cloudOf(EngineKind::TextGeneration).id);
    if (options_.afterCloudSwitch) options_.afterCloudSwitch();
}

QWidget* LocalInstallView::build(const SetupState& state) {
    const QPalette& pal = palette();
    auto* box = new QWidget;
    Column c(box, 16);
    // With spread, this stretch goes above the content and every case adds its own after the first
    // block, so free space is shared above and below it.
    if (options_.spread) c.stretch();
    auto cloudButton = [this, &pal](const QString& label) {
        QPushButton* b = plainButton(label, ViewStyle::secondary(pal));
        connect(b, &QPushButton::clicked, this, [this] { switchToCloud(); });
        return b;
    };
    switch (state.stateCase()) {
    case SetupState::Case::idle: {
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("downloadList"));
        Column l(list, 12);
        l.add(installRow(pal, QStringLiteral("cpu"), QStringLiteral("Python environment"),
                         QStringLiteral("~50 MB")));
        // The Python environment row is listed in every case; the speech and Ollama rows only for
        // engines chosen as local.
        if (localSpeech(settings_))
            l.add(installRow(pal, QStringLiteral("mic.fill"), QStringLiteral("Whisper speech model"),
                             QStringLiteral("~1.6 GB")));
        if (localPolish(settings_))
            l.add(installRow(pal, QStringLiteral("sparkles"), QStringLiteral("Ollama + language model"),
                             QStringLiteral("~1.9 GB")));
        l.add(centredText(QStringLiteral("This may take a few minutes depending on your internet speed."),
                          Size::caption, QFont::Normal, ViewStyle::tertiary(pal)));
        c.add(list);
        c.stretch();
        QPushButton* install =
            prominentButton(QStringLiteral("Install Now"), QStringLiteral("arrow.down.circle.fill"));
        connect(install, &QPushButton::clicked, this, [this] { startInstall(); });
        c.add(install);
        c.add(cloudButton(QStringLiteral("Skip — use cloud mode instead")), Qt::AlignHCenter);
        break;
    }
    case SetupState::Case::installing: {
        auto* progress = new QWidget;
        Column p(progress, 20);
        // This layout has no buttons: the run can't be stopped or left from here, and the view
        // waits for the installer's next state.
        p.add(new SpinnerView(36), Qt::AlignHCenter);
        QLabel* stepText = centredText(state.text(), Size::subheadline, QFont::Medium,
                                       pal.color(QPalette::Active, QPalette::WindowText));
        stepText->setObjectName(QStringLiteral("installStep"));
        p.add(stepText);
        p.add(centredText(QStringLiteral("Please don't close the app during installation."), Size::caption,
                          QFont::Normal, ViewStyle::tertiary(pal)));
        c.add(progress);
        c.stretch();
        break;
    }
    case SetupState::Case::error: {
        QLabel* message = centredText(state.text(), Size::caption, QFont::Normal, ViewStyle::secondary(pal));
        message->setObjectName(QStringLiteral("installError"));
        c.add(outcome(pal, 12, QStringLiteral("exclamationmark.triangle.fill"), ViewStyle::orange(),
                      QStringLiteral("Installation issue"), message));
        c.stretch();
        QPushButton* retry = prominentButton(QStringLiteral("Retry"), QStringLiteral("arrow.clockwise"));
        connect(retry, &QPushButton::clicked, this, [this] { startInstall(); });
        c.add(retry);
        c.add(cloudButton(QStringLiteral("Switch to cloud mode")), Qt::AlignHCenter);
        break;
    }
    case SetupState::Case::done: {
        c.add(outcome(pal, 16, QStringLiteral("checkmark.circle.fill"), ViewStyle::green(),
                      QStringLiteral("Local mode installed!"),
                      centredText(QStringLiteral("Everything is set up for fully offline dictation."),
                                  Size::subheadline, QFont::Normal, ViewStyle::secondary(pal))));
        c.stretch();
        // When doneButton is not set, the success view ends without a button.
        if (options_.doneButton) c.add(options_.doneButton());
        break;
    }
    }
    return box;
}
