/*
 * Edits one polish mode's prompt in a sheet laid out by SheetParts: a title, a plain-text editor,
 * and Cancel and Save buttons. The editor is refilled from the mode's stored prompt each time the
 * program shows the view. Save writes the text through PolishModeManager under the mode's id, and
 * both buttons end by calling onDismiss.
 */
#include "settings/EditPromptView.h"

#include "core/PolishModeManager.h"
#include "settings/SheetParts.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

EditPromptView::EditPromptView(const PolishMode& mode, PolishModeManager& store,
                               std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), mode_(mode), store_(store), onDismiss_(std::move(onDismiss)) {
    QBoxLayout* layout = SheetParts::stack(this, sheetWidth);
    layout->addWidget(SheetParts::title(QStringLiteral("Edit: ") + mode_.label, this));
    editor_ = SheetParts::editor(200, this);
    layout->addWidget(editor_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    layout->addLayout(SheetParts::buttonRow(cancel_, save_));
    setFocusProxy(editor_);
    connect(cancel_, &QPushButton::clicked, this, &EditPromptView::cancel);
    connect(save_, &QPushButton::clicked, this, &EditPromptView::save);
}

QString EditPromptView::prompt() const {
    return editor_->toPlainText();
}

void EditPromptView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows, such as a window restored by the system, keep the text being edited; only
    // a show made by the program reloads it.
    if (!event->spontaneous()) editor_->setPlainText(mode_.prompt.value_or(QString()));
}

void EditPromptView::cancel() {
    if (onDismiss_) onDismiss_();
}

void EditPromptView::save() {
    store_.updatePrompt(mode_.id, prompt());
    if (onDismiss_) onDismiss_();
}

void EditPromptView::keyPressEvent(QKeyEvent* event) {
    // Keys that SheetParts does not handle go to the default handler.
    if (!SheetParts::handleKey(event, cancel_, save_)) QWidget::keyPressEvent(event);
}
