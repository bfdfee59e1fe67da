#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

struct PickerEntry {
    QString text;
    QString tag;
};

// A label and a pop-up list of (text, tag) entries: shows the entry of a stored tag (none when no
// entry has it) and reports the tag the user picks. An entry wider than maxTextWidth is shown cut,
// with its whole text as its tooltip (and the list's, while it is the one shown).
class PickerRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int maxTextWidth = 280;

    explicit PickerRow(const QString& label, QWidget* parent = nullptr);

    // Replaces the entries; the shown tag stays selected when an entry still has it.
    void setEntries(const QList<PickerEntry>& entries);
    QList<PickerEntry> entries() const { return entries_; }
    // Selects the first entry with this tag, or no entry at all.
    void showTag(const QString& tag);
    // The tag of the selected entry; none while no entry is selected.
    std::optional<QString> shownTag() const;

    QComboBox* comboBox() const { return combo_; }
    QLabel* label() const { return label_; }

  signals:
    // Only for a choice of the user's, never for showTag().
    void tagChosen(const QString& tag);

  private:
    void showToolTip();

    QLabel* label_ = nullptr;
    QComboBox* combo_ = nullptr;
    QList<PickerEntry> entries_;
};
