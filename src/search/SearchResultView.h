#pragma once

#include "core/SearchResult.h"

#include <QPointer>
#include <QWidget>

class AppSettings;
class SearchPanelManager;

// The whole content of the voice-search panel: one screen for each state of
// the manager (nothing, listening, searching, the answer, the error), rebuilt
// from the state at every change.
class SearchResultView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int viewWidth = 600;

    explicit SearchResultView(SearchPanelManager& manager, AppSettings& settings, QWidget* parent = nullptr);
    SearchResultView();

    // The screen on show (for tests).
    QWidget* currentScreen() const { return screen_; }

  private:
    void render();
    QWidget* listeningView();
    QWidget* searchingView(const QString& query);
    QWidget* errorView(const QString& message);
    QWidget* resultView(const SearchResult& result);

    SearchPanelManager& manager_;
    AppSettings& settings_;
    QPointer<QWidget> screen_;
};
