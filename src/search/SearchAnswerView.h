#pragma once

#include "core/SearchResult.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <chrono>

class AppSettings;
class QLabel;
class SearchPanelManager;

// The answer screen of the search panel: a header with the question, copy
// and close; a scrolling body with the result images, the answer rendered
// from Markdown and the numbered source cards; a footer with the depth marks
// of the next search. Text from outside is never read as HTML, and only web
// addresses are opened or fetched.
class SearchAnswerView : public QWidget {
    Q_OBJECT
  public:
    SearchAnswerView(const SearchResult& result, SearchPanelManager& manager, AppSettings& settings,
                     QWidget* parent = nullptr);

    // An absolute http or https address with a host: the only kind a link, a
    // source card or an image tile opens or loads. A brindlewave:// link
    // (which would start a file job), file: or javascript: does nothing.
    static bool isWebAddress(const QUrl& url);
    // A source card's second line: the address's host, or the whole text
    // when it has none.
    static QString hostLine(const QString& url);

    // An image's idle timeout, and the time it may take in all: 8 MB on a slow line.
    static constexpr std::chrono::milliseconds imageTimeout{30000};
    static constexpr std::chrono::milliseconds imageTimeLimit{300000};

  private:
    QWidget* header();
    QWidget* body();
    QWidget* footer();
    QWidget* sourceCard(int index, const QString& title, const QString& url);
    void showDepth();

    SearchResult result_;
    SearchPanelManager& manager_;
    AppSettings& settings_;
    QList<QLabel*> depthMarks_;
};
