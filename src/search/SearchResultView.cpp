/*
 * Builds the voice-search panel's content as one child page for each manager state, and rebuilds
 * it in full on every stateChanged from SearchPanelManager. The constructor fixes the width, sets
 * an empty zero-margin column, connects the signal and renders once, so a page exists from the
 * start. render drops the previous page, picks a builder by state kind and adds the new page to
 * the column. The error page's Close button and the answer view act on the manager, and the
 * manager's next state change triggers the next render. The helpers below give the listening,
 * searching and error pages the same centred-column look.
 */
#include "search/SearchResultView.h"

#include "core/AppSettings.h"
#include "search/ElidedTextView.h"
#include "search/SearchAnswerView.h"
#include "search/SearchPanelManager.h"
#include "ui/CassetteView.h"
#include "ui/SpinnerView.h"
#include "ui/ViewStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Point sizes passed to ViewStyle::font for each page's headline and for its secondary lines.
constexpr int title3Size = 15;
constexpr int subheadlineSize = 11;

// The stretch goes in before any row, and each builder adds a second stretch after its last row.
// This keeps the rows vertically centred, with the given padding on all four sides.
QVBoxLayout* centredColumn(QWidget* page, int padding) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);
    column->addStretch(1);
    return column;
}

QLabel* title(const QString& text) {
    auto* l = new QLabel(text);
    // Plain text, so a title is never read as rich-text markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ViewStyle::font(title3Size, QFont::Medium));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QLabel* secondaryText(const QString& text, const QWidget* page) {
    QLabel* l = ViewStyle::label(text, subheadlineSize, ViewStyle::secondary(page->palette()));
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

SearchResultView::SearchResultView(SearchPanelManager& manager, AppSettings& settings, QWidget* parent)
    : QWidget(parent), manager_(manager), settings_(settings) {
    setFixedWidth(viewWidth);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connect(&manager_, &SearchPanelManager::stateChanged, this, &SearchResultView::render);
    render();
}

// Convenience constructor wired to the shared manager and settings, with no parent widget.
SearchResultView::SearchResultView()
    : SearchResultView(SearchPanelManager::shared(), AppSettings::shared()) {}

void SearchResultView::render() {
    // A new state replaces the screen at once, without a transition. The old
    // one may be running the click that led here: it goes once that is over.
    if (screen_) {
        // Hiding takes the old page off screen at once, even though it lives on until the event
        // loop deletes it. Because screen_ is a QPointer, it turns null by itself once that widget
        // is gone.
        screen_->hide();
        screen_->deleteLater();
    }
    // A local copy, so the fields read below stay fixed while a page is built.
    const SearchPanelManager::State state = manager_.state();
    using Kind = SearchPanelManager::State::Kind;
    switch (state.kind) {
    case Kind::Hidden:
        // Hidden still gets an empty widget, so screen_ is never null after render and the next
        // call always has a page to remove.
        screen_ = new QWidget;
        break;
    case Kind::Listening:
        screen_ = listeningView();
        break;
    case Kind::Searching:
        screen_ = searchingView(state.query);
        break;
    case Kind::Result:
        screen_ = resultView(state.result);
        break;
    case Kind::Error:
        screen_ = errorView(state.message);
        break;
    }
    // addWidget reparents the page to this view, which then owns it and deletes it with itself.
    layout()->addWidget(screen_);
    screen_->show(); // at once, not at the layout's next turn
}

QWidget* SearchResultView::listeningView() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("listening"));
    QVBoxLayout* column = centredColumn(page, 40);
    column->addWidget(CassetteView::centredBand(new CassetteView(true, 2.0), 80));
    column->addWidget(title(QStringLiteral("Listening...")));
    column->addWidget(secondaryText(QStringLiteral(u"Ask anything \u2014 release to search"), page));
    column->addStretch(1);
    return page;
}

QWidget* SearchResultView::searchingView(const QString& query) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("searching"));
    QVBoxLayout* column = centredColumn(page, 40);
    column->addWidget(new SpinnerView(32), 0, Qt::AlignHCenter);
    column->addWidget(title(QStringLiteral("Searching...")));
    // The query is wrapped in straight quotes and shown on at most two lines by ElidedTextView. An
    // empty query shows as a bare pair of quotes.
    auto* quoted = new ElidedTextView(QLatin1Char('"') + query + QLatin1Char('"'), 2, Qt::AlignHCenter);
    quoted->setObjectName(QStringLiteral("query"));
    quoted->setFont(ViewStyle::font(subheadlineSize));
    ViewStyle::setTextColour(quoted, ViewStyle::secondary(page->palette()));
    column->addWidget(quoted);
    column->addStretch(1);
    return page;
}

QWidget* SearchResultView::errorView(const QString& message) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("error"));
    // Half the padding of the other pages, because the wrapped message adds its own 40-pixel side
    // margins.
    QVBoxLayout* column = centredColumn(page, 20);
    column->addWidget(
        ViewStyle::symbol(QStringLiteral("exclamationmark.triangle.fill"), 36, ViewStyle::orange()), 0,
        Qt::AlignHCenter);
    column->addWidget(title(QStringLiteral("Search Failed")));
    QLabel* text = secondaryText(message, page);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    text->setContentsMargins(40, 0, 40, 0);
    column->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    // The button palette takes the highlight colours, so Close stands out as the default action.
    QPalette prominent = close->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    close->setPalette(prominent);
    // Close asks the manager to hide. The stateChanged that follows swaps this page for an empty
    // one, and deleteLater lets the click handler finish first.
    connect(close, &QPushButton::clicked, &manager_, &SearchPanelManager::hide);
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* SearchResultView::resultView(const SearchResult& result) {
    return new SearchAnswerView(result, manager_, settings_);
}
