/*
 * Builds the sheet for a new custom mode: a name field, a prompt editor, and Cancel and Create
 * buttons. The draft lives in the settings view, not in the fields. The fields start from it, each
 * edit writes through to it, and Create reads it back, so reopening the sheet after Cancel shows
 * the same draft. Create is enabled only while canCreate holds for the stored draft.
 */
#include "settings/NewScenarioSheet.h"

#include "core/AppSettings.h"
#include "core/PolishModeManager.h"
#include "settings/SettingsView.h"
#include "settings/SheetParts.h"
#include "ui/ViewStyle.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

NewScenarioSheet::NewScenarioSheet(SettingsView& view, QWidget* parent) : QWidget(parent), view_(view) {
    QBoxLayout* layout = SheetParts::stack(this, sheetWidth);
    layout->addWidget(SheetParts::title(QStringLiteral("New Polishing Scenario"), this));

    name_ = new QLineEdit(view_.newScenarioName(), this);
    name_->setPlaceholderText(QStringLiteral("Name (e.g. LinkedIn Post)"));
    name_->setFont(ViewStyle::font(ViewStyle::bodySize));
    layout->addWidget(name_);

    QLabel* label = ViewStyle::label(QStringLiteral("System Prompt"), ViewStyle::captionSize + 1,
                                     palette().color(QPalette::WindowText), this);
    layout->addWidget(label);

    prompt_ = SheetParts::editor(150, this);
    prompt_->setPlainText(view_.newScenarioPrompt());
    layout->addWidget(prompt_);

    QLabel* help =
        ViewStyle::label(QStringLiteral("Tells the AI how to process your text.\n"
                                        "Example: \"Rewrite as a LinkedIn post. Under 200 words.\""),
                         ViewStyle::captionSize, ViewStyle::secondary(palette()), this);
    help->setAlignment(Qt::AlignHCenter);
    layout->addWidget(help);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    create_ = new QPushButton(QStringLiteral("Create"), this);
    layout->addLayout(SheetParts::buttonRow(cancel_, create_));
    setFocusProxy(name_);

    // Reads the draft from the view, not from the fields, so the button follows exactly what
    // create() will check.
    auto updateCreate = [this] {
        create_->setEnabled(canCreate(view_.newScenarioName(), view_.newScenarioPrompt()));
    };
    // Unlike textChanged, textEdited is not emitted for text set by code, so only typing writes
    // back to the view.
    connect(name_, &QLineEdit::textEdited, this, [this, updateCreate](const QString& text) {
        view_.setNewScenarioName(text);
        updateCreate();
    });
    // Connected after setPlainText above, so loading the saved prompt does not echo it back into
    // the view.
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this, updateCreate] {
        view_.setNewScenarioPrompt(prompt_->toPlainText());
        updateCreate();
    });
    connect(cancel_, &QPushButton::clicked, this, &NewScenarioSheet::cancel);
    connect(create_, &QPushButton::clicked, this, &NewScenarioSheet::create);
    updateCreate();
}

void NewScenarioSheet::cancel() {
    view_.setShowNewScenario(false);
}

void NewScenarioSheet::create() {
    const QString name = view_.newScenarioName();
    const QString prompt = view_.newScenarioPrompt();
    // Checked again because create() is public and can be called while the button is disabled.
    if (!canCreate(name, prompt)) return;
    PolishModeManager& modes = view_.modeManager();
    // Every new mode gets the same star emoji.
    modes.add(name, QStringLiteral("⭐"), prompt);
    // The last entry of the custom list is taken as the mode just added. With no custom modes at
    // all, the active mode falls back to the id clean.
    view_.settings().setActivePolishMode(modes.customModes().isEmpty() ? QStringLiteral("clean")
                                                                       : modes.customModes().last().id);
    // The draft is cleared before the sheet is hidden, so the next opening starts blank. Hiding
    // reaches the overlay, which deletes this sheet only later, so this call still finishes.
    view_.setNewScenarioName(QString());
    view_.setNewScenarioPrompt(QString());
    view_.setShowNewScenario(false);
}

void NewScenarioSheet::keyPressEvent(QKeyEvent* event) {
    // Keys other than a bare Escape, Return or Enter go to the default handling.
    if (!SheetParts::handleKey(event, cancel_, create_)) QWidget::keyPressEvent(event);
}
