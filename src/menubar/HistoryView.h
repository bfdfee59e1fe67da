#pragma once

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class TranscriptionHistory;
struct TranscriptionEntry;
class QLabel;
class QPushButton;
class QAbstractItemView;
class QAbstractListModel;
class QFont;
class QListView;
class QStackedWidget;
class HistoryRowDelegate;

// The "Transcription History" window's content: usage counts, every stored
// dictation (newest first) with a copy button and a line of when, how long and
// which mode, and "Clear History". Relative times are refreshed only while the
// window is shown.
class HistoryView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int viewWidth = 500;
    static constexpr int viewHeight = 400;
    static constexpr int maxTextLines = 3;

    explicit HistoryView(QWidget* parent = nullptr);
    explicit HistoryView(TranscriptionHistory& history, QWidget* parent = nullptr);

    // "2 min ago" and the like, for the span from `then` to `now`.
    static QString relativeTime(const QDateTime& then, const QDateTime& now);
    // The seven texts of an entry's meta line.
    static QStringList metaTexts(const TranscriptionEntry& e, const QDateTime& now);
    // The lines of `text` shown in `width` with `font`: at most maxLines, the
    // last one cut with an ellipsis when text remains.
    static QStringList clampedLines(const QString& text, const QFont& font, int width,
                                    int maxLines = maxTextLines);

    // What the window shows, for tests and a person's eye.
    QStringList headerTexts() const;
    bool showsEmptyState() const;
    int rowCount() const;
    QStringList shownLines(int row) const;
    QStringList metaTextsAt(int row) const;
    // The row's copy button, in the list's viewport coordinates.
    QRect copyButtonRect(int row) const;
    QAbstractItemView* list() const;
    QPushButton* clearButton() const { return clearButton_; }

    // Updates every relative time; the window's own timer calls it while shown.
    void refreshTimes();
    // The refresh timer's interval, 0 while it is stopped.
    int timeRefreshIntervalMs() const { return timeTimer_.isActive() ? timeTimer_.interval() : 0; }

    // Puts `text` on the clipboard as plain text, replacing what was there.
    static void copyToClipboard(const QString& text);

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void build();
    void reload();
    QDateTime now() const;
    friend class HistoryRowDelegate;

    TranscriptionHistory& history_;
    QLabel* todayWords_ = nullptr;
    QLabel* totalWords_ = nullptr;
    QLabel* transcriptions_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListView* list_ = nullptr;
    QAbstractListModel* model_ = nullptr;
    HistoryRowDelegate* delegate_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QTimer timeTimer_;
};
