#pragma once

#include "core/SearchPanelState.h"
#include "search/SearchPanel.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QScreen;

// The shared controller of the floating voice-search panel: publishes what
// the panel shows and owns the panel, created at the first show() and kept
// for the life of the process. Main thread only.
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

    // Creates the panel if needed, puts it back at its place on the screen the
    // user works on, above other windows, and gives it the keyboard focus.
    void show();
    // Takes the panel off the screen (keeping it) and sets the state to hidden.
    void hide();
    void showResult(const SearchResult& result);
    // Sets the error state only: a panel the user closed stays closed.
    void showError(const QString& message);

    SearchPanel* panel() const { return panel_; }

    // The screen of the focused window; null when there is none. The
    // composition root sets the desktop's; the default is the primary screen.
    void setScreenLocator(std::function<QScreen*()> locator) { screenLocator_ = std::move(locator); }
    // Where the panel's frame goes on a screen whose available area is
    // `available` (y grows downward): centred left to right, its lower edge
    // 100 below the middle, never above the top of the area.
    static QPoint panelOrigin(const QRect& available, const QSize& frameSize);

  signals:
    void stateChanged();

  private:
    void centerOnScreen();
    QPointer<SearchPanel> panel_;
    State state_;
    std::function<QScreen*()> screenLocator_;
};
