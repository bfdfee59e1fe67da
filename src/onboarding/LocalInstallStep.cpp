#include "onboarding/LocalInstallStep.h"

#include "base/MainThread.h"
#include "core/AppSettings.h"
#include "settings/LocalInstallView.h"
#include "ui/StepKit.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace StepKit;

WizardStep localInstallStep(WizardHost& host, const LocalInstaller& installer) {
    AppSettings& settings = host.settings();
    auto* w = new QWidget;
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    auto passedOver = std::make_shared<bool>(false);
    auto content = std::make_shared<QPointer<QWidget>>();

    auto build = [&host, &settings, installer] {
        auto* box = new QWidget;
        Column c(box, 16);
        c.add(host.stepHeader(QStringLiteral("arrow.down.circle"), QStringLiteral("Installing Local Mode"),
                              QStringLiteral("Setting up offline speech recognition and AI polishing")));
        LocalInstallView::Options options;
        options.spread = true;
        options.doneButton = [&host] { return host.nextButton(); };
        options.afterCloudSwitch = [&host] { host.advance(WizardHost::Movement::standard); };
        auto* view = new LocalInstallView(settings, installer, options);
        view->setObjectName(QStringLiteral("localInstall"));
        c.add(view);
        c.layout()->setStretchFactor(view, 1);
        return box;
    };

    auto refresh = [&host, &settings, outer, passedOver, content, build] {
        if (!settings.speechProvider().isLocal && !settings.polishingProvider().isLocal) {
            retire(*content);
            // Nothing to install: move on once, as soon as the step is on screen.
            if (!std::exchange(*passedOver, true))
                MainThread::post(&host.view(), [&host, step = host.step()] {
                    if (host.step() == step) host.advance(WizardHost::Movement::standard);
                });
            return;
        }
        if (*content) return; // it follows the installer and the engines by itself
        *content = build();
        outer->addWidget(*content);
        (*content)->show(); // at once, not after the event
    };
    return {w, refresh};
}
