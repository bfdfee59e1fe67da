#pragma once

#include "filetranscription/FileTranscriptionManager.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class LongTextView;
class QStackedLayout;
class QStackedWidget;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

// The content of the file panel: a loading screen while the file is being
// transcribed or summarised, then the Transcript, Summary and Ask tabs.
// Renders the manager's state whenever it changes; holds no job data.
class FileTranscriptionView : public QWidget {
    Q_OBJECT
  public:
    explicit FileTranscriptionView(FileTranscriptionManager& manager = FileTranscriptionManager::shared(),
                                   QWidget* parent = nullptr);

    QString selectedTab() const { return selectedTab_; }
    void setSelectedTab(const QString& tab);

    // The question as sent: space separators and tabs removed at both ends.
    static QString trimmedQuestion(const QString& text);

    // The panel lays out at most this much of a transcript; a line after the
    // cut says where the whole text is: the transcript file, or, where it could
    // not be saved, what Copy copies.
    static constexpr qsizetype maxShownCharacters = 200000;
    static QString shownTranscript(const QString& transcript, const QString& filePath, bool saved = true);
    // A longer summary is shown as its plain text: laid out as styled text it
    // would hold the panel for seconds and take many times its size.
    static constexpr qsizetype maxStyledSummary = 100000;

  private:
    QWidget* loadingView();
    QWidget* readyView();
    QToolButton* tabButton(const QString& label, const QString& icon, const QString& tab);
    QWidget* transcriptTab();
    QWidget* summaryTab();
    QWidget* chatTab();
    void sendQuestion();
    void render();
    void renderChat();
    void updateTabButtons();

    FileTranscriptionManager& manager_;
    QString selectedTab_ = QStringLiteral("transcript");

    QStackedLayout* pages_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* readyPage_ = nullptr;
    QLabel* loadingTitle_ = nullptr;
    QLabel* loadingSubtitle_ = nullptr;
    QLabel* notSaved_ = nullptr;
    QLabel* summaryFailed_ = nullptr;
    QList<QToolButton*> tabButtons_;
    QStackedWidget* tabs_ = nullptr;
    QTextBrowser* transcriptText_ = nullptr;
    QLabel* wordCount_ = nullptr;
    QTextBrowser* summaryText_ = nullptr;
    LongTextView* longSummaryText_ = nullptr;
    QWidget* chatList_ = nullptr;
    QVBoxLayout* chatLayout_ = nullptr;
    QLineEdit* questionField_ = nullptr;
    QToolButton* sendButton_ = nullptr;
};
