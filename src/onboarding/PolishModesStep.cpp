/*
 * Builds the wizard step that lists the built-in polish modes as tappable cards in a two-column
 * grid, and returns it with a refresh function. Tapping a card only writes that mode's id to the
 * settings as the active mode. The returned refresh reads the setting back and restyles every
 * card, so the highlight follows whatever the settings hold. modeDescription gives each card its
 * second line from a fixed table keyed by mode id.
 */
#include "onboarding/PolishModesStep.h"

#include "core/AppSettings.h"
#include "core/PolishMode.h"
#include "ui/StepKit.h"
#include "ui/ViewStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>

using namespace StepKit;

// The table is built once, on the first call. QHash::value gives an empty string for an id not in
// it, so a mode missing from the table gets a blank description line rather than an error.
QString modeDescription(const QString& id) {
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

WizardStep polishModesStep(WizardHost& host) {
    AppSettings& settings = host.settings();
    const QPalette& pal = host.view().palette();
    auto* w = new QWidget;
    Column c = headed(w, host.stepHeader(QStringLiteral("wand.and.stars"), QStringLiteral("Polish Modes"),
                                         QStringLiteral("Choose how your text gets cleaned up")));
    auto* grid = new QWidget;
    auto* gl = new QGridLayout(grid);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setVerticalSpacing(8);
    gl->setHorizontalSpacing(8);
    // Equal stretch on both columns makes the two cards of a row share the width evenly, whatever
    // their text.
    gl->setColumnStretch(0, 1);
    gl->setColumnStretch(1, 1);
    // Pairs each mode id with its card, so the refresh can restyle the cards without going back to
    // the mode list.
    QList<QPair<QString, Card*>> cards;
    const QList<PolishMode>& modes = PolishMode::builtIn();
    for (int i = 0; i < modes.size(); ++i) {
        const PolishMode& m = modes[i];
        auto* card = new Card(8);
        card->setObjectName(QStringLiteral("modeCard:") + m.id);
        // A small minimum width, together with the description's ignored horizontal policy, lets a
        // card shrink to its grid cell instead of growing to fit its text.
        card->setMinimumWidth(10);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(text(m.emoji, Size::title3, QFont::Normal, pal.color(QPalette::WindowText)));
        auto* texts = new QWidget;
        Column t(texts, 1);
        t.add(text(m.label, Size::caption, QFont::Bold, pal.color(QPalette::WindowText)));
        QLabel* d = text(modeDescription(m.id), 9, QFont::Normal, ViewStyle::secondary(pal));
        d->setObjectName(QStringLiteral("modeDescription"));
        d->setMinimumWidth(10);
        d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // one line; a long one is cut
        t.add(d);
        row->addWidget(texts, 1);
        // No movement: the highlight moves to the tapped card at once.
        card->setOnTap([&settings, id = m.id] { settings.setActivePolishMode(id); });
        // Fills the grid row by row, two cards to a row: index 5 lands at row 2, column 1, and an
        // odd count leaves the last row's right cell empty.
        gl->addWidget(card, i / 2, i % 2);
        cards.append({m.id, card});
    }
    c.add(grid);
    auto* footer = new QWidget;
    Column f(footer, 4);
    f.add(centredText(QStringLiteral("Switch modes anytime from the tray icon."), Size::caption,
                      QFont::Normal, ViewStyle::secondary(pal)));
    f.add(centredText(QStringLiteral("Create unlimited custom modes in Settings → Modes."), Size::caption,
                      QFont::Normal, ViewStyle::tertiary(pal)));
    c.add(footer);
    c.stretch();
    c.add(host.nextButton());

    // Holds a copy of the id-card list and the settings by reference. The card whose id equals the
    // active mode gets an accent fill and a 1.5 accent border; every other card gets a faint
    // neutral fill and a transparent border; the outcome is also stored in each card's "selected"
    // property.
    return {w, [&settings, cards] {
                const QString active = settings.activePolishMode();
                for (const auto& [id, card] : cards) {
                    const bool selected = id == active;
                    card->setLook(selected ? alpha(accent(), 0.1) : secondaryFill(card, 0.05),
                                  selected ? accent() : QColor(Qt::transparent), 1.5);
                    card->setProperty("selected", selected);
                }
            }};
}
