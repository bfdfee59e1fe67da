/*
 * Owns the single search panel and the state it shows. setState publishes the state through
 * stateChanged. show builds the panel on first use around a SearchResultView, places it, puts it
 * on all workspaces and raises it, and hide hides the window and resets the state. showResult sets
 * the state and then shows the panel, while showError only sets the state.
 */
#include "search/SearchPanelManager.h"

#include "core/AppSettings.h"
#include "search/SearchPanel.h"
#include "search/SearchResultView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

SearchPanelManager& SearchPanelManager::shared() {
    // Allocated once and never deleted, so the reference stays valid for the whole process.
    static SearchPanelManager* instance = new SearchPanelManager();
    return *instance;
}

SearchPanelManager::SearchPanelManager(QObject* parent)
    : QObject(parent), screenLocator_([] { return QGuiApplication::primaryScreen(); }) {}

SearchPanelManager::~SearchPanelManager() {
    // The panel has no Qt parent, so the manager deletes it itself; the QPointer is null if the
    // panel is already gone.
    delete panel_.data();
}

void SearchPanelManager::setState(const State& s) {
    state_ = s;
    emit stateChanged();
}

QPoint SearchPanelManager::panelOrigin(const QRect& available, const QSize& frameSize) {
    // Example: an available area at 0,0 of 1920 x 1040 and a 600 x 510 frame give x = 660 and
    // bottom = 620, so y = 110. A frame taller than the space above bottom is clamped to the top
    // of the area.
    const int x = available.x() + available.width() / 2 - frameSize.width() / 2;
    const int bottom = available.y() + available.height() / 2 + 100;
    return {x, std::max(available.y(), bottom - frameSize.height())};
}

void SearchPanelManager::centerOnScreen() {
    // An unset locator, or one that returns null, leaves the panel where it is.
    QScreen* screen = screenLocator_ ? screenLocator_() : nullptr;
    if (!screen || !panel_) return;
    panel_->move(panelOrigin(screen->availableGeometry(), panel_->frameGeometry().size()));
}

void SearchPanelManager::show() {
    if (!panel_) {
        // Built only once; every later show reuses the same panel and view.
        panel_ = new SearchPanel(new SearchResultView(*this, AppSettings::shared()));
        // The "Esc to close" of the answer's footer, on every screen of the panel.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel_);
        connect(escape, &QShortcut::activated, this, &SearchPanelManager::hide);
    }
    centerOnScreen();
    panel_->showOnAllWorkspaces();
    // A panel the user minimised comes back too: it is in front or nowhere.
    panel_->setWindowState(panel_->windowState() & ~Qt::WindowMinimized);
    panel_->show();
    centerOnScreen(); // again, with the frame the first showing gave it
    panel_->raise();
    panel_->activateWindow();
}

void SearchPanelManager::hide() {
    if (panel_) panel_->hide();
    // The state goes to hidden even if no panel was ever created.
    setState(State::hidden());
}

void SearchPanelManager::showResult(const SearchResult& result) {
    // The state comes first, so stateChanged has been emitted before the panel appears.
    setState(State::resultOf(result));
    show();
}

void SearchPanelManager::showError(const QString& message) {
    setState(State::error(message));
}
