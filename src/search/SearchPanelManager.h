#pragma once

#include "core/SearchPanelState.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

// The shared controller of the floating voice-search panel. Main thread only.
class SearchPanelManager : public QObject {
    Q_OBJECT
  public:
    using State = SearchPanelState;

    static SearchPanelManager& shared();
    explicit SearchPanelManager(QObject* parent = nullptr);
    ~SearchPanelManager() override;

    State state() const { return state_; }
    // Changes only what the panel shows; it neither shows nor hides the panel.
    void setState(const State& s);

    // Creates the panel on the first call, centres it on the primary screen,
    // raises it and gives it the focus.
    void show();
    void showResult(const SearchResult& result);
    // Sets the error state only: a panel the user closed stays closed.
    void showError(const QString& message);

  signals:
    void stateChanged();

  private:
    void render();
    QPointer<QWidget> panel_;
    QPointer<QLabel> label_;
    State state_;
};
