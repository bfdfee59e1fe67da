/*
 * Lays out a label, a stretch and a combo box. entries_ and the combo's items share indices, which
 * maps a chosen index back to its tag. setEntries and showTag block the combo's signals, so only
 * the user's own activations reach tagChosen. The combo's tooltip mirrors the tooltip data of the
 * current item.
 */
#include "ui/PickerRow.h"

#include "ui/ViewStyle.h"
#include "ui/WheelGuard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

PickerRow::PickerRow(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = ViewStyle::label(label, ViewStyle::bodySize, palette().color(QPalette::WindowText), this);
    layout->addWidget(label_);
    layout->addStretch(1);
    combo_ = new QComboBox(this);
    combo_->setFont(ViewStyle::font(ViewStyle::bodySize));
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo_->setAccessibleName(label);
    WheelGuard::install(combo_);
    layout->addWidget(combo_);
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        showToolTip();
        // The bounds check ignores an index with no entry.
        if (index >= 0 && index < entries_.size()) emit tagChosen(entries_.at(index).tag);
    });
}

void PickerRow::showToolTip() {
    const int i = combo_->currentIndex();
    // Items that were not cut carry no tooltip data, so toString() gives an empty tooltip for
    // them, as it does for no selection.
    combo_->setToolTip(i >= 0 ? combo_->itemData(i, Qt::ToolTipRole).toString() : QString());
}

void PickerRow::setEntries(const QList<PickerEntry>& entries) {
    // The tag is read before clear(), which drops the current index.
    const std::optional<QString> shown = shownTag();
    entries_ = entries;
    const QSignalBlocker block(combo_);
    combo_->clear();
    int widest = 0;
    const QFontMetrics metrics = combo_->fontMetrics();
    for (const PickerEntry& e : entries_) {
        // A long entry (a device's name) is cut so the row keeps its label and the window its width.
        const QString shown = metrics.elidedText(e.text, Qt::ElideRight, maxTextWidth);
        combo_->addItem(shown);
        // The item just added is the last one, at the same index as its entry in entries_.
        if (shown != e.text) combo_->setItemData(combo_->count() - 1, e.text, Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
    // Room for the longest entry: the style's own measure falls short on emoji.
    combo_->setMinimumWidth(widest + 48);
    // The selection starts at none, so when the old tag is gone, or there was none, nothing stays
    // selected.
    combo_->setCurrentIndex(-1);
    if (shown) showTag(*shown);
}

void PickerRow::showTag(const QString& tag) {
    int index = -1;
    for (int i = 0; i < entries_.size(); ++i) {
        // With duplicate tags, the first match wins.
        if (entries_.at(i).tag == tag) {
            index = i;
            break;
        }
    }
    const QSignalBlocker block(combo_);
    // An index of -1 clears the selection when no entry has the tag.
    combo_->setCurrentIndex(index);
    showToolTip();
}

std::optional<QString> PickerRow::shownTag() const {
    const int i = combo_->currentIndex();
    // Returns none for index -1, which is the state after clear or after an unmatched tag.
    if (i < 0 || i >= entries_.size()) return std::nullopt;
    return entries_.at(i).tag;
}
