#include "onboarding/ClosingSteps.h"

#include "core/AppSettings.h"
#include "ui/StepKit.h"
#include "ui/ViewStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace StepKit;

WizardStep languageStep(WizardHost& host) {
    AppSettings& settings = host.settings();
    const QPalette& pal = host.view().palette();
    auto* w = new QWidget;
    Column c = headed(
        w, host.stepHeader(QStringLiteral("globe"), QStringLiteral("Language"),
                           QStringLiteral("Pick your primary language or let Brindlewave auto-detect")));

    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("languagePicker"));
    auto* pl = new QHBoxLayout(picker);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(10);
    pl->addWidget(
        text(QStringLiteral("Language"), Size::body, QFont::Normal, pal.color(QPalette::WindowText)), 0,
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
        QObject::connect(r, &QRadioButton::clicked, &host.view(),
                         [&settings, code = lang.code] { settings.setLanguage(code); });
    }
    pl->addWidget(radios);
    c.add(picker, Qt::AlignHCenter);
    c.add(centredText(QStringLiteral("You can switch languages anytime from Settings.\n"
                                     "Brindlewave also supports mixing languages mid-sentence."),
                      Size::caption, QFont::Normal, ViewStyle::tertiary(pal)));
    c.stretch();
    c.add(host.nextButton());

    return {w, [&settings, group, buttons] {
                // A stored code that is not in the list leaves every button off.
                const QString stored = settings.language();
                group->setExclusive(false);
                for (const auto& [code, button] : buttons)
                    button->setChecked(code == stored);
                group->setExclusive(true);
            }};
}

WizardStep howToDictateStep(WizardHost& host) {
    const QPalette& pal = host.view().palette();
    auto* w = new QWidget;
    Column c = headed(w, host.stepHeader(QStringLiteral("keyboard"), QStringLiteral("How to Dictate"),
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
    auto hotkeyCard = [&pal, column](QLabel* keys, const QString& title, const QString& desc) {
        auto* card = new Card(10);
        card->setLook(secondaryFill(card, 0.03), Qt::transparent, 0);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(14);
        row->addWidget(slotted(keys, column, Qt::AlignHCenter));
        auto* texts = new QWidget;
        Column t(texts, 2);
        t.add(text(title, Size::subheadline, QFont::Bold, pal.color(QPalette::WindowText)));
        QLabel* d = text(desc, Size::caption, QFont::Normal, ViewStyle::secondary(pal));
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
    c.add(host.nextButton());
    return {w, {}};
}

WizardStep readyStep(WizardHost& host, std::function<void()> dismiss) {
    const QPalette& pal = host.view().palette();
    auto* w = new QWidget;
    Column c(w, 16);
    c.stretch();
    c.add(glowingSymbol(QStringLiteral("checkmark.circle.fill"), 72, ViewStyle::green()), Qt::AlignHCenter);
    c.add(text(QStringLiteral("You're all set!"), 28, QFont::Bold, pal.color(QPalette::WindowText)),
          Qt::AlignHCenter);
    c.addSpace(4);
    c.add(text(QStringLiteral("Quick Reference"), Size::caption, QFont::Bold, ViewStyle::secondary(pal)),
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
        {QStringLiteral("Tray icon"), QStringLiteral("Settings, modes, history")},
    };
    QList<QLabel*> badges;
    for (const auto& [keys, action] : table)
        badges << badge(keys, QFont::DemiBold, pal.color(QPalette::WindowText), secondaryFill(box, 0.1), 8, 3,
                        4);
    const int column = badgeColumn(badges);
    auto refRow = [&pal, column](QLabel* keys, const QString& action) {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(slotted(keys, column, Qt::AlignLeft));
        l->addWidget(text(action, Size::caption, QFont::Normal, ViewStyle::secondary(pal)));
        l->addStretch(1);
        return row;
    };
    for (int i = 0; i < table.size(); ++i)
        rows.add(refRow(badges[i], table[i].second));
    c.add(box);
    c.stretch();

    QPushButton* finish = prominentButton(QStringLiteral("Start Using Brindlewave"));
    QObject::connect(finish, &QPushButton::clicked, &host.view(),
                     [&settings = host.settings(), dismiss = std::move(dismiss)] {
                         // Stored first, so the wizard is done even if closing fails.
                         settings.setHasCompletedOnboarding(true);
                         dismiss();
                     });
    c.add(finish);
    return {w, {}};
}
