#include "onboarding/LocalInstallStep.h"

#include "base/MainThread.h"
#include "core/AppSettings.h"
#include "localsetup/LocalSetupService.h"
#include "ui/SpinnerView.h"
#include "ui/StepKit.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace StepKit;

WizardInstaller WizardInstaller::shared() {
    WizardInstaller i;
    i.state = [] { return LocalSetupService::shared().state(); };
    // The run goes on by itself, also when the wizard is closed.
    i.setupLocalMode = [](bool stt, bool polish) { LocalSetupService::shared().setupLocalMode(stt, polish); };
    i.observe = [](QObject* context, std::function<void()> onChange) {
        return QObject::connect(&LocalSetupService::shared(), &LocalSetupService::stateChanged, context,
                                [onChange] { onChange(); });
    };
    return i;
}

namespace {

bool localSpeech(const AppSettings& s) {
    return s.sttProvider() == QLatin1String("local");
}
bool localPolish(const AppSettings& s) {
    return s.polishProvider() == QLatin1String("ollama");
}

QWidget* installRow(const QPalette& pal, const QString& icon, const QString& label, const QString& size) {
    auto* card = new Card(8);
    card->setLook(secondaryFill(card, 0.05), Qt::transparent, 0);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(slotted(ViewStyle::symbol(icon, Size::title3, ViewStyle::blue()), 28, Qt::AlignHCenter));
    row->addWidget(text(label, Size::subheadline, QFont::Normal, pal.color(QPalette::WindowText)));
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
    b.add(text(title, Size::title3, QFont::Bold, pal.color(QPalette::WindowText)), Qt::AlignHCenter);
    b.add(detail); // centred and wrapped by itself, over the whole width
    return block;
}

} // namespace

WizardStep localInstallStep(WizardHost& host, const WizardInstaller& installer) {
    AppSettings& settings = host.settings();
    auto* w = new QWidget;
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    auto passedOver = std::make_shared<bool>(false);
    auto shown = std::make_shared<QString>(); // what the content shows, to rebuild only on a change
    auto content = std::make_shared<QPointer<QWidget>>();
    // Install Now or Retry pressed; the installer has not answered yet.
    auto pressed = std::make_shared<bool>(false);
    if (installer.observe) installer.observe(w, [pressed] { *pressed = false; });

    auto startInstall = [&settings, installer, pressed] {
        // A second press before the installer answers starts nothing.
        if (*pressed || !installer.setupLocalMode) return;
        *pressed = true;
        installer.setupLocalMode(localSpeech(settings), localPolish(settings));
    };
    auto switchToCloud = [&host, &settings] {
        settings.setSttProvider(QStringLiteral("groq"));
        settings.setPolishProvider(QStringLiteral("anthropic"));
        host.advance(WizardHost::Movement::standard);
    };

    auto build = [&host, &settings, startInstall, switchToCloud](const SetupState& state) {
        const QPalette& pal = host.view().palette();
        auto* box = new QWidget;
        Column c = headed(
            box, host.stepHeader(QStringLiteral("arrow.down.circle"), QStringLiteral("Installing Local Mode"),
                                 QStringLiteral("Setting up offline speech recognition and AI polishing")));
        switch (state.stateCase()) {
        case SetupState::Case::idle: {
            auto* list = new QWidget;
            list->setObjectName(QStringLiteral("downloadList"));
            Column l(list, 12);
            l.add(installRow(pal, QStringLiteral("cpu"), QStringLiteral("Python environment"),
                             QStringLiteral("~50 MB")));
            if (localSpeech(settings))
                l.add(installRow(pal, QStringLiteral("mic.fill"), QStringLiteral("Whisper speech model"),
                                 QStringLiteral("~1.6 GB")));
            if (localPolish(settings))
                l.add(installRow(pal, QStringLiteral("sparkles"), QStringLiteral("Ollama + language model"),
                                 QStringLiteral("~1.9 GB")));
            l.add(centredText(QStringLiteral("This may take a few minutes depending on your internet speed."),
                              Size::caption, QFont::Normal, ViewStyle::tertiary(pal)));
            c.add(list);
            c.stretch();
            QPushButton* install =
                prominentButton(QStringLiteral("Install Now"), QStringLiteral("arrow.down.circle.fill"));
            QObject::connect(install, &QPushButton::clicked, &host.view(), startInstall);
            c.add(install);
            c.add(host.skipButton(QStringLiteral("Skip — use cloud mode instead"), switchToCloud),
                  Qt::AlignHCenter);
            break;
        }
        case SetupState::Case::installing: {
            auto* progress = new QWidget;
            Column p(progress, 20);
            p.add(new SpinnerView(36), Qt::AlignHCenter);
            QLabel* stepText =
                centredText(state.text(), Size::subheadline, QFont::Medium, pal.color(QPalette::WindowText));
            stepText->setObjectName(QStringLiteral("installStep"));
            p.add(stepText);
            p.add(centredText(QStringLiteral("Please don't close the app during installation."),
                              Size::caption, QFont::Normal, ViewStyle::tertiary(pal)));
            c.add(progress);
            c.stretch();
            break;
        }
        case SetupState::Case::error: {
            QLabel* message =
                centredText(state.text(), Size::caption, QFont::Normal, ViewStyle::secondary(pal));
            message->setObjectName(QStringLiteral("installError"));
            QWidget* block = outcome(pal, 12, QStringLiteral("exclamationmark.triangle.fill"),
                                     ViewStyle::orange(), QStringLiteral("Installation issue"), message);
            c.add(block);
            c.stretch();
            QPushButton* retry = prominentButton(QStringLiteral("Retry"), QStringLiteral("arrow.clockwise"));
            QObject::connect(retry, &QPushButton::clicked, &host.view(), startInstall);
            c.add(retry);
            c.add(host.skipButton(QStringLiteral("Switch to cloud mode"), switchToCloud), Qt::AlignHCenter);
            break;
        }
        case SetupState::Case::done: {
            QWidget* block =
                outcome(pal, 16, QStringLiteral("checkmark.circle.fill"), ViewStyle::green(),
                        QStringLiteral("Local mode installed!"),
                        centredText(QStringLiteral("Everything is set up for fully offline dictation."),
                                    Size::subheadline, QFont::Normal, ViewStyle::secondary(pal)));
            c.add(block);
            c.stretch();
            c.add(host.nextButton());
            break;
        }
        }
        return box;
    };

    auto refresh = [&host, &settings, installer, outer, passedOver, shown, content, build] {
        if (!localSpeech(settings) && !localPolish(settings)) {
            retire(*content);
            *shown = QString();
            // Nothing to install: move on once, as soon as the step is on screen.
            if (!std::exchange(*passedOver, true))
                MainThread::post(&host.view(), [&host, step = host.step()] {
                    if (host.step() == step) host.advance(WizardHost::Movement::standard);
                });
            return;
        }
        const SetupState state = installer.state ? installer.state() : SetupState::idle();
        const QString key = QStringLiteral("%1|%2|%3|%4")
                                .arg(int(state.stateCase()))
                                .arg(state.text(), settings.sttProvider(), settings.polishProvider());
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
