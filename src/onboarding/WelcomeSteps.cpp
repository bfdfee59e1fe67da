/*
 * Builds the first two wizard steps: a static welcome screen, and a permissions screen with one
 * card for microphone access and one for accessibility access. Each card's Grant button runs an
 * action that changes the shared PermissionFlags and asks the host to refresh. The step's refresh
 * then calls show on both cards, which swaps a Grant button for a check mark. Accessibility gives
 * no answer callback, so its Grant starts a timer that polls the system until trust appears or the
 * tick limit runs out. stopAccessibilityPolls finds those timers by their object name and ends
 * them.
 */
#include "onboarding/WelcomeSteps.h"

#include "core/PermissionManager.h"
#include "ui/ProminentButton.h"
#include "ui/StepKit.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

using namespace StepKit;

namespace {

// A card of the permissions step; its refresh shows the Grant button or the check mark.
struct PermissionCard {
    // Holds only raw pointers into the widgets the card builds, so every copy of it, such as the
    // one in the step's refresh, acts on the same widgets.
    Card* card;
    QLabel* symbol;
    // Kept so that show can redraw the same symbol in green or in blue.
    QString icon;
    QPushButton* grant;
    QLabel* check;

    void show(bool granted) const {
        const QColor symbolColour = granted ? ViewStyle::green() : ViewStyle::blue();
        ViewStyle::setSymbol(symbol, icon, 22, symbolColour);
        card->setLook(granted ? alpha(ViewStyle::green(), 0.05) : secondaryFill(card, 0.05),
                      granted ? alpha(ViewStyle::green(), 0.3) : QColor(Qt::transparent), 1.5);
        card->setProperty("granted", granted);
        grant->setVisible(!granted);
        check->setVisible(granted);
    }
};

PermissionCard permissionCard(WizardHost& host, const QString& icon, const QString& title,
                              const QString& desc, std::function<void()> action) {
    const QPalette& pal = host.view().palette();
    auto* card = new Card(12);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    QLabel* symbol = ViewStyle::symbol(icon, 22, ViewStyle::blue());
    row->addWidget(slotted(symbol, 32, Qt::AlignHCenter));
    row->addWidget(titleAndCaption(title, desc, pal));
    row->addStretch(1);
    auto* grant = new ProminentButton(QStringLiteral("Grant"));
    // The view is the connection's context, so the action is disconnected once the wizard's widget
    // is destroyed.
    QObject::connect(grant, &QPushButton::clicked, &host.view(), [action = std::move(action)] { action(); });
    row->addWidget(grant);
    QLabel* check = ViewStyle::symbol(QStringLiteral("checkmark.circle.fill"), 22, ViewStyle::green());
    row->addWidget(check);
    return PermissionCard{card, symbol, icon, grant, check};
}

void startAccessibilityPoll(WizardHost& host, PermissionFlags& granted, QWidget* owner,
                            std::chrono::milliseconds interval) {
    // Each press runs a poll of its own, with its own count, beside any other.
    auto* timer = new QTimer(owner);
    // stopAccessibilityPolls looks the timers up by this name, so renaming it would leave polls
    // running.
    timer->setObjectName(QStringLiteral("accessibilityPoll"));
    timer->setInterval(interval);
    // The count sits behind a shared pointer because a value captured by the non-mutable lambda is
    // const inside it. Each poll has its own count: with a one-second interval, a poll that never
    // sees trust ends after 81 ticks, about 81 seconds.
    auto ticks = std::make_shared<int>(0);
    // The timer lives inside the wizard, so the host and the flags outlive it.
    QObject::connect(timer, &QTimer::timeout, &host.view(), [&host, &granted, timer, ticks] {
        ++*ticks;
        if (PermissionManager::accessibilityGranted()) {
            timer->stop();
            // deleteLater rather than delete, because this code runs inside the timer's own
            // timeout signal.
            timer->deleteLater();
            granted.accessibility = true;
            host.refresh();
        } else if (*ticks >= accessibilityPollTicks) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace

WizardStep welcomeStep(WizardHost& host) {
    const QPalette& pal = host.view().palette();
    auto* w = new QWidget;
    Column c(w, 16);
    c.stretch();
    c.add(glowingSymbol(QStringLiteral("mic.circle.fill"), 72, ViewStyle::blue()), Qt::AlignHCenter);
    c.add(text(QStringLiteral("Brindlewave"), 32, QFont::Bold, pal.color(QPalette::WindowText)),
          Qt::AlignHCenter);
    c.add(text(QStringLiteral("Your voice — polished and pasted."), Size::title3, QFont::Normal,
               ViewStyle::secondary(pal)),
          Qt::AlignHCenter);
    auto* bullets = new QWidget;
    Column b(bullets, 8);
    b.add(host.featureBullet(QStringLiteral("keyboard"), QStringLiteral("Hold a key, speak, release")));
    b.add(host.featureBullet(QStringLiteral("sparkles"), QStringLiteral("AI cleans up your text instantly")));
    b.add(host.featureBullet(QStringLiteral("doc.on.clipboard"),
                             QStringLiteral("Auto-pasted wherever your cursor is")));
    c.addSpace(8);
    c.add(bullets);
    c.stretch();
    c.add(host.nextButton(QStringLiteral("Let's set up")));
    return {w, {}};
}

WizardStep permissionsStep(WizardHost& host, PermissionFlags& granted,
                           std::chrono::milliseconds pollInterval) {
    auto* w = new QWidget;
    Column c = headed(w, host.stepHeader(QStringLiteral("lock.shield"), QStringLiteral("Permissions"),
                                         QStringLiteral("Brindlewave needs two permissions to work")));

    auto* cards = new QWidget;
    Column cc(cards, 16);
    // The QPointer becomes null once the wizard's view is destroyed. The mic answer checks it,
    // since that answer may arrive after the wizard has closed.
    QPointer<QWidget> wizard(&host.view());
    const PermissionCard mic =
        permissionCard(host, QStringLiteral("mic.fill"), QStringLiteral("Microphone Access"),
                       QStringLiteral("To hear your voice when you dictate"), [wizard, &host, &granted] {
                           PermissionManager::requestMicPermission([wizard, &host, &granted](bool answer) {
                               if (!wizard) return; // the flags went with the wizard
                               granted.mic = answer;
                               host.refresh();
                           });
                       });
    const PermissionCard access = permissionCard(
        host, QStringLiteral("hand.raised.fill"), QStringLiteral("Accessibility Access"),
        QStringLiteral("To paste text at your cursor position"), [&host, &granted, w, pollInterval] {
            // There is no prompt to show here: the trust is the X server's
            // input extensions. Ask anyway, then watch for it.
            PermissionManager::accessibilityGranted();
            // The poll's owner is this step's widget, so destroying the step also destroys its
            // timers.
            startAccessibilityPoll(host, granted, w, pollInterval);
        });
    cc.add(mic.card);
    cc.add(access.card);
    c.add(cards);
    c.add(centredText(QStringLiteral("These permissions stay on your computer. We never access your data."),
                      Size::caption, QFont::Normal, ViewStyle::tertiary(host.view().palette())));
    c.stretch();
    c.add(host.nextButton());

    // Copies both cards and takes the flags by reference. Each run redraws both cards from the
    // current flags, so a Grant result shows only once something calls the host's refresh.
    return {w, [&granted, mic, access] {
                mic.show(granted.mic);
                access.show(granted.accessibility);
            }};
}

void stopAccessibilityPolls(QWidget& wizard) {
    for (QTimer* t : wizard.findChildren<QTimer*>(QStringLiteral("accessibilityPoll"))) {
        // Stopping first keeps a timeout from firing before the deferred deletion takes place.
        t->stop();
        t->deleteLater();
    }
}
