#include "search/SearchPanelManager.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {
constexpr int panelWidth = 600;
constexpr int panelHeight = 480;
} // namespace

SearchPanelManager& SearchPanelManager::shared() {
    static SearchPanelManager* instance = new SearchPanelManager();
    return *instance;
}

SearchPanelManager::SearchPanelManager(QObject* parent) : QObject(parent) {}

SearchPanelManager::~SearchPanelManager() {
    delete panel_.data();
}

void SearchPanelManager::setState(const State& s) {
    state_ = s;
    render();
    emit stateChanged();
}

void SearchPanelManager::show() {
    if (!panel_) {
        auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
        panel->setWindowTitle(QStringLiteral("Brindlewave Search"));
        panel->resize(panelWidth, panelHeight);
        auto* layout = new QVBoxLayout(panel);
        auto* label = new QLabel(panel);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        panel_ = panel;
        label_ = label;
        render();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel_->move(area.center().x() - panelWidth / 2, area.center().y() - panelHeight / 2);
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void SearchPanelManager::showResult(const SearchResult& result) {
    setState(State::resultOf(result));
    show();
}

void SearchPanelManager::showError(const QString& message) {
    setState(State::error(message));
}

void SearchPanelManager::render() {
    if (!label_) return;
    QString text;
    switch (state_.kind) {
    case State::Kind::Listening:
        text = QStringLiteral("Listening...");
        break;
    case State::Kind::Searching:
        text = state_.query;
        break;
    case State::Kind::Result:
        text = state_.result.answer;
        break;
    case State::Kind::Error:
        text = state_.message;
        break;
    case State::Kind::Hidden:
        break;
    }
    label_->setText(text + QStringLiteral("\n\nVoice search is not available yet."));
}
