/*
 * Builds the Modes tab as two form sections: one row for each built-in mode and one for each
 * custom mode, and each row is a click target that makes its mode the active one. The tab keeps no
 * copy of the modes. refresh() discards every row and rebuilds them from the settings and the mode
 * store. It runs once at construction and again whenever the active mode setting or the custom
 * modes change. The pencil and trash buttons of a custom row call into the settings view and the
 * mode store instead of changing rows themselves.
 */
#include "settings/ModesTab.h"

#include "core/AppSettings.h"
#include "core/PolishModeManager.h"
#include "settings/SettingsView.h"
#include "ui/ElidedLabel.h"
#include "ui/FormPage.h"
#include "ui/FormSection.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// A row that is one hit area: a click anywhere but on its buttons selects it.
class ModeRow : public QWidget {
  public:
    ModeRow(const QString& id, std::function<void()> onTap) : onTap_(std::move(onTap)) {
        setProperty("modeId", id);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    // Accepting the press makes this row the mouse grabber, so the matching release is delivered
    // here. Presses on the row's own buttons are taken by those buttons and never reach the row.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The tap fires only on a left release that is still inside the row. Pressing, dragging
        // off the row and releasing elsewhere selects nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

  private:
    std::function<void()> onTap_;
};

QToolButton* iconButton(const QString& symbol, const QColor& colour, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(Symbols::icon(symbol, colour, 14));
    b->setObjectName(name);
    b->setAccessibleName(name);
    // Without its own cursor the button would inherit the row's pointing hand, which belongs to
    // the row's select action.
    b->setCursor(Qt::ArrowCursor);
    return b;
}

} // namespace

ModesTab::ModesTab(SettingsView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new FormPage(this);
    outer->addWidget(page);
    builtIn_ = new FormSection(QStringLiteral("Built-in Modes"), page->content());
    page->addSection(builtIn_);
    custom_ = new FormSection(QStringLiteral("Custom Scenarios"), page->content());
    page->addSection(custom_);

    // Only the active mode key matters here; changes to other settings leave the rows alone.
    connect(&view_.settings(), &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("activePolishMode")) refresh();
    });
    connect(&view_.modeManager(), &PolishModeManager::customModesChanged, this, &ModesTab::refresh);
    refresh();
}

// Both sections are searched by the modeId property that each mode row carries. The placeholder
// row and the New Scenario row are given no such property.
QWidget* ModesTab::row(const QString& modeId) const {
    for (FormSection* s : {builtIn_, custom_})
        for (QWidget* r : s->rows())
            if (r->property("modeId").toString() == modeId) return r;
    return nullptr;
}

// A row counts as marked when a label named mark is among its descendants. addMark adds that label
// only to the row whose id is the active one.
QStringList ModesTab::markedIds() const {
    QStringList out;
    for (FormSection* s : {builtIn_, custom_})
        for (QWidget* r : s->rows())
            if (r->findChild<QLabel*>(QStringLiteral("mark"))) out << r->property("modeId").toString();
    return out;
}

// Rebuilt from the stores each time: the rows are few.
void ModesTab::refresh() {
    AppSettings& settings = view_.settings();
    PolishModeManager& modes = view_.modeManager();
    const QString active = settings.activePolishMode();
    // The enabled colour even while a sheet has the tab disabled: the rows
    // built then are shown once the sheet is gone.
    const QColor text = palette().color(QPalette::Active, QPalette::WindowText);

    auto makeRow = [&](const PolishMode& mode, const QString& shown) {
        const QString id = mode.id;
        // The tap keeps its own copy of the id, so it does not depend on the mode it was built
        // from once the loop moves on.
        auto* row = new ModeRow(id, [&settings, id] { settings.setActivePolishMode(id); });
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        // A long name gives way to the buttons and the mark.
        auto* label = new ElidedLabel(shown, row);
        label->setFont(ViewStyle::font(ViewStyle::bodySize));
        ViewStyle::setTextColour(label, text);
        label->setObjectName(QStringLiteral("text"));
        layout->addWidget(label, 1);
        return row;
    };
    auto addMark = [&](QWidget* row, const QString& id) {
        // Every mode other than the active one gets no mark. On a custom row the mark is added
        // after the buttons, so it ends the row.
        if (id != active) return;
        QLabel* mark = ViewStyle::symbol(QStringLiteral("checkmark.circle.fill"), 16, ViewStyle::blue(), row);
        mark->setObjectName(QStringLiteral("mark"));
        row->layout()->addWidget(mark);
    };

    builtIn_->clearRows();
    for (const PolishMode& mode : PolishMode::builtIn()) {
        QWidget* row = makeRow(mode, mode.emoji + QLatin1Char(' ') + mode.label);
        addMark(row, mode.id);
        builtIn_->addRow(row);
    }

    custom_->clearRows();
    // The old button was a row of the section just cleared, so the pointer is reset until the new
    // button is built at the end.
    newScenario_ = nullptr;
    // The italic placeholder appears only while the store has no custom modes, and the New
    // Scenario row still follows it.
    if (modes.customModes().isEmpty()) {
        QLabel* empty = ViewStyle::label(QStringLiteral("No custom scenarios yet"), ViewStyle::bodySize,
                                         ViewStyle::secondary(palette()), nullptr);
        QFont italic = empty->font();
        italic.setItalic(true);
        empty->setFont(italic);
        empty->setObjectName(QStringLiteral("empty"));
        custom_->addRow(empty);
    }
    for (const PolishMode& mode : modes.customModes()) {
        // The star is the row's own; a mode's emoji is not shown here.
        QWidget* row = makeRow(mode, QStringLiteral("⭐ ") + mode.label);
        QToolButton* edit = iconButton(QStringLiteral("pencil"), text, QStringLiteral("edit"), row);
        // The mode is copied into the handler as it stood at this build, and the prompt editor is
        // opened with that copy.
        connect(edit, &QToolButton::clicked, this, [this, mode] { view_.setEditingPromptFor(mode); });
        row->layout()->addWidget(edit);
        QToolButton* remove =
            iconButton(QStringLiteral("trash"), ViewStyle::red(), QStringLiteral("delete"), row);
        const QString id = mode.id;
        // Deletion happens at once, with no confirmation. The row is not removed here; it goes
        // away when a rebuild follows.
        connect(remove, &QToolButton::clicked, this, [this, id] { view_.modeManager().remove(id); });
        row->layout()->addWidget(remove);
        addMark(row, mode.id);
        custom_->addRow(row);
    }
    auto* add =
        new QPushButton(Symbols::icon(QStringLiteral("plus"), text, 14), QStringLiteral("New Scenario"));
    add->setFont(ViewStyle::font(ViewStyle::bodySize));
    connect(add, &QPushButton::clicked, this, [this] { view_.setShowNewScenario(true); });
    // The button sits in its own row with a stretch after it, so it keeps its natural width at the
    // left instead of filling the section.
    auto* addRow = new QWidget;
    auto* addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(0, 2, 0, 2);
    addLayout->addWidget(add);
    addLayout->addStretch(1);
    custom_->addRow(addRow);
    newScenario_ = add;
}
