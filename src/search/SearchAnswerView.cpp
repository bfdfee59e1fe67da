/*
 * Builds the answer screen once from one SearchResult. The constructor stacks header, body and
 * footer with dividers between them, each built from result_. Helper widgets do the parts:
 * AnswerBrowser renders the Markdown, ImageTile fetches each image in a coroutine, SourceCard
 * opens a source, and DepthMark picks a search depth. Every link, card and tile goes through
 * isWebAddress before opening or fetching. Only the depth marks change afterwards: a click writes
 * the setting through AppSettings, and the settings' changed signal comes back to showDepth, which
 * redraws which mark is chosen.
 */
#include "search/SearchAnswerView.h"

#include "base/PeerRequests.h"
#include "core/AppSettings.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "search/ElidedTextView.h"
#include "search/SearchPanelManager.h"
#include "ui/SpinnerView.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

#include <cmath>

namespace {

// Accent colour of the source-number badges, passed into a style sheet as its RGB components.
const QColor coral = QColor::fromRgbF(0.95f, 0.35f, 0.25f);

struct DepthChoice {
    const char* value;
    const char* mark;
};
// The order here is the left-to-right order of the footer's marks; value is what setSearchDepth
// stores and what showDepth compares against.
const DepthChoice depths[] = {
    {"minimal", "\U0001F5FF"},
    {"balanced", "\U0001F4DD"},
    {"detailed", "\U0001F4DA"},
};

// Multiplies the existing alpha rather than replacing it, so a colour that is already partly
// transparent gets fainter still; alpha 0.5 at opacity 0.1 gives 0.05.
QColor faded(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// Shared by answer links and source cards: anything that is not an http or https address with a
// host is dropped without a message.
void openIfWeb(const QUrl& url) {
    if (SearchAnswerView::isWebAddress(url)) Platform::get<Workspace>().openUrl(url);
}

// The answer: Markdown without HTML (a tag in the model's text shows as
// text), selectable, as tall as its text; it loads nothing, neither a local
// file nor a remote image an answer names.
class AnswerBrowser : public QTextBrowser {
  public:
    explicit AnswerBrowser(const QString& markdown) {
        setObjectName(QStringLiteral("answer"));
        setFrameShape(QFrame::NoFrame);
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                Qt::LinksAccessibleByMouse);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setFont(ViewStyle::font(14));
        document()->setDocumentMargin(0);
        document()->setMarkdown(markdown,
                                QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                    QTextDocument::MarkdownNoHTML);
        // Selecting the whole document and merging applies the extra 6 px line distance to every
        // block while keeping the formats the Markdown import set.
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(spacing);
        // The height follows the laid-out document, rounded up, so the browser's own scroll bar is
        // never needed; the body's scroll area does the scrolling.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this](const QSizeF& size) { setFixedHeight(int(std::ceil(size.height()))); });
        // With setOpenLinks(false), every click is left to this handler, which ignores non-web
        // addresses.
        connect(this, &QTextBrowser::anchorClicked, this, &openIfWeb);
    }

    // Returning an empty value for every resource is what keeps images and files named in the
    // answer from being loaded.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// One image of the strip: a placeholder with a small spinner while it loads,
// the picture filling 140 x 100 once loaded, nothing (no room taken) when it
// cannot be loaded.
class ImageTile : public QWidget {
  public:
    explicit ImageTile(const QString& address) {
        setObjectName(QStringLiteral("image"));
        // The address and a "load" property are set on the tile; "load" goes from loading to
        // loaded or failed.
        setProperty("address", address);
        setFixedSize(140, 100);
        spinner_ = new SpinnerView(12, this);
        // Centred by hand because the tile has no layout; the fixed size is set first, so width()
        // and height() are already final.
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
        setProperty("load", QStringLiteral("loading"));
        const QUrl url(address);
        // A non-web address fails at once, without a request, and hides the tile.
        if (!SearchAnswerView::isWebAddress(url)) {
            finish({});
            return;
        }
        // The coroutine gets a QPointer, so a tile deleted before the reply arrives is simply not
        // touched.
        load(this, url);
    }

    // A null image, whether from a bad status, undecodable data or an exception, hides the tile.
    // The strip's row layout skips hidden widgets, so the failed tile takes no room.
    void finish(const QImage& image) {
        image_ = image;
        setProperty("load", image.isNull() ? QStringLiteral("failed") : QStringLiteral("loaded"));
        if (image.isNull()) {
            hide();
            return;
        }
        spinner_->hide();
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), 10, 10);
        // Until an image arrives, only a faint rounded placeholder is painted behind the spinner.
        if (image_.isNull()) {
            p.fillPath(rounded, faded(ViewStyle::secondary(palette()), 0.1));
            return;
        }
        // Scaled to fill, the overflow cut off, centred.
        const QSize filled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled);
        p.setClipPath(rounded);
        p.drawImage(target, image_);
    }

  private:
    // Takes the tile and the url by value because the coroutine keeps running after the
    // constructor that starts it has returned.
    static QCoro::Task<> load(QPointer<ImageTile> tile, QUrl url) {
        QImage image;
        try {
            const HttpTimeouts timeouts(SearchAnswerView::imageTimeout, SearchAnswerView::imageTimeLimit);
            const HttpReply reply = co_await PeerRequests::webImage(url, timeouts);
            // Only a 200 reply is decoded; any other status, or data QImage cannot read, leaves
            // the image null.
            if (reply.status == 200) image.loadFromData(reply.body);
        } catch (...) {
            // A failed load only removes its tile.
        }
        if (tile) tile->finish(image);
    }

    SpinnerView* spinner_ = nullptr;
    QImage image_;
};

// A source: its number, title and host on a card that opens the page.
class SourceCard : public QAbstractButton {
  public:
    // index is shown as given; body() passes 1-based positions.
    SourceCard(int index, const QString& title, const QString& url) {
        setObjectName(QStringLiteral("source"));
        setProperty("url", url);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(44);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);

        auto* badge = new QLabel(QString::number(index));
        badge->setObjectName(QStringLiteral("number"));
        badge->setTextFormat(Qt::PlainText);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(28, 28);
        // The badge colour is built from coral's components, so the 10% background and the text
        // share one hue.
        const QString rgb =
            QStringLiteral("%1, %2, %3").arg(coral.red()).arg(coral.green()).arg(coral.blue());
        badge->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(%1, 10%); color: rgb(%1); border-radius: 6px; "
                           "font-weight: bold; font-size: 12px; }")
                .arg(rgb));
        row->addWidget(badge);

        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        // Title and host are one-line ElidedTextViews, so long text is cut with an ellipsis
        // instead of widening the card, which has an Ignored horizontal policy.
        auto* titleLine = new ElidedTextView(title);
        titleLine->setObjectName(QStringLiteral("title"));
        titleLine->setFont(ViewStyle::font(11, QFont::Medium));
        auto* host = new ElidedTextView(SearchAnswerView::hostLine(url));
        host->setObjectName(QStringLiteral("host"));
        host->setFont(ViewStyle::font(9));
        ViewStyle::setTextColour(host, ViewStyle::tertiary(palette()));
        column->addWidget(titleLine);
        column->addWidget(host);
        row->addLayout(column, 1);
        row->addWidget(
            ViewStyle::symbol(QStringLiteral("arrow.up.right"), 9, ViewStyle::tertiary(palette())));
        // Children ignore the mouse, so every press anywhere on the card reaches the button and
        // isDown stays in step with it. This loop must stay after the last child is added.
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);

        // url is captured by copy, so the click does not read the card's property.
        connect(this, &QAbstractButton::clicked, this, [url] { openIfWeb(QUrl(url)); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), 8, 8);
        // A pressed card goes from 6% to 12% of the secondary colour.
        p.fillPath(rounded, faded(ViewStyle::secondary(palette()), isDown() ? 0.12 : 0.06));
    }
};

// A depth mark of the footer: a plain text that a click chooses, drawn at
// full strength when it is the chosen depth and faint otherwise.
class DepthMark : public QLabel {
  public:
    // chosen only writes the setting. The mark's look changes when that change comes back through
    // showDepth and setChosen.
    DepthMark(const QString& mark, std::function<void()> chosen) : QLabel(mark), chosen_(std::move(chosen)) {
        setTextFormat(Qt::PlainText);
        setFont(ViewStyle::font(10));
    }
    void setChosen(bool chosen) {
        // Kept in a dynamic property that paintEvent reads. Before the first setChosen the
        // property is unset and reads as 0, which is why the view's constructor calls showDepth.
        setProperty("opacity", chosen ? 1.0 : 0.3);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(property("opacity").toDouble());
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must fall inside the mark, so pressing and then dragging away cancels the
        // choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) chosen_();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); } // not a drag of the panel

  private:
    std::function<void()> chosen_;
};

// An auto-raised tool button whose symbol icon is drawn in the given colour at size x size.
QToolButton* iconButton(const QString& objectName, const QString& symbol, int size, const QColor& colour) {
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIcon(Symbols::icon(symbol, colour, size));
    b->setIconSize(QSize(size, size));
    return b;
}

} // namespace

// The column order is fixed: header, divider, the scrolling body that takes all spare height
// (stretch 1), divider, footer.
SearchAnswerView::SearchAnswerView(const SearchResult& result, SearchPanelManager& manager,
                                   AppSettings& settings, QWidget* parent)
    : QWidget(parent), result_(result), manager_(manager), settings_(settings) {
    setObjectName(QStringLiteral("result"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());
    column->addWidget(ViewStyle::divider());
    column->addWidget(body(), 1);
    column->addWidget(ViewStyle::divider());
    column->addWidget(footer());
    // Any change of searchDepth, from this view or elsewhere, redraws the marks; other keys are
    // ignored.
    connect(&settings_, &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("searchDepth")) showDepth();
    });
    showDepth();
}

// The scheme is compared case-insensitively. An invalid URL, any other scheme, or an address with
// an empty host is refused.
bool SearchAnswerView::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// An address with a host gives just the host. Text that does not parse or has no host is returned
// unchanged, so the line is empty only when url is.
QString SearchAnswerView::hostLine(const QString& url) {
    const QUrl parsed(url);
    const QString host = parsed.isValid() ? parsed.host() : QString();
    return host.isEmpty() ? url : host;
}

QWidget* SearchAnswerView::header() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("header"));
    QPalette barPalette = bar->palette();
    const QColor window = barPalette.color(QPalette::Window);
    // Moves the header's background away from the window colour: a light window (lightness above
    // 128) gets darker by factor 106 and a dark one lighter by factor 125, so the header stands
    // apart in either theme.
    barPalette.setColor(QPalette::Window,
                        window.lightness() > 128 ? window.darker(106) : window.lighter(125));
    bar->setPalette(barPalette);
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(10);
    row->addWidget(ViewStyle::symbol(QStringLiteral("magnifyingglass"), 14, ViewStyle::secondary(palette())));
    auto* query = new ElidedTextView(result_.query);
    query->setObjectName(QStringLiteral("query"));
    query->setFont(ViewStyle::font(15, QFont::Medium));
    row->addWidget(query, 1);

    QToolButton* copy =
        iconButton(QStringLiteral("copy"), QStringLiteral("doc.on.doc"), 12, ViewStyle::secondary(palette()));
    copy->setToolTip(QStringLiteral("Copy answer"));
    // The answer is captured by value, so the copy does not depend on result_.
    connect(copy, &QToolButton::clicked, this, [answer = result_.answer] {
        // The Markdown as the model wrote it, not the rendered text.
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(answer);
    });
    row->addWidget(copy);
    QToolButton* close = iconButton(QStringLiteral("close"), QStringLiteral("xmark.circle.fill"), 14,
                                    ViewStyle::tertiary(palette()));
    // Closing goes through the manager, so the state becomes hidden as well as the window.
    connect(close, &QToolButton::clicked, &manager_, &SearchPanelManager::hide);
    row->addWidget(close);
    return bar;
}

QWidget* SearchAnswerView::body() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("body"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Each part of the body appears only when the result has it; an empty result leaves only the
    // trailing stretch.
    if (!result_.images.isEmpty()) {
        auto* strip = new QScrollArea;
        strip->setObjectName(QStringLiteral("images"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setFixedHeight(100);
        auto* tiles = new QWidget;
        auto* row = new QHBoxLayout(tiles);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // A tile per address: a repeated one is shown once.
        QStringList shown;
        for (const QString& address : result_.images) {
            if (shown.contains(address)) continue;
            shown.append(address);
            row->addWidget(new ImageTile(address));
        }
        // The stretch keeps the tiles packed at the left, and hidden failed tiles leave no gap.
        row->addStretch(1);
        strip->setWidget(tiles);
        column->addWidget(strip);
    }

    if (!result_.answer.isEmpty()) column->addWidget(new AnswerBrowser(result_.answer));

    if (!result_.sources.isEmpty()) {
        column->addWidget(ViewStyle::divider());
        QLabel* heading = ViewStyle::label(QStringLiteral("Sources"), ViewStyle::captionSize,
                                           ViewStyle::secondary(palette()));
        heading->setFont(ViewStyle::font(ViewStyle::captionSize, QFont::DemiBold));
        column->addWidget(heading);
        auto* grid = new QGridLayout;
        grid->setVerticalSpacing(10);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // Two columns filled row by row: source i goes to row i/2 and column i%2 and is numbered
        // i+1, so the fifth source (i = 4) is card 5 on row 2, left.
        for (qsizetype i = 0; i < result_.sources.size(); ++i) {
            const SearchSource& s = result_.sources[i];
            grid->addWidget(sourceCard(int(i) + 1, s.title, s.url), int(i / 2), int(i % 2));
        }
        column->addLayout(grid);
    }
    // The trailing stretch pushes short content to the top of the scroll area.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget* SearchAnswerView::sourceCard(int index, const QString& title, const QString& url) {
    return new SourceCard(index, title, url);
}

QWidget* SearchAnswerView::footer() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 8, 20, 8);
    const QColor tertiary = ViewStyle::tertiary(palette());
    row->addWidget(ViewStyle::label(QStringLiteral("Esc to close"), 10, tertiary));
    row->addStretch(1);
    auto* choice = new QHBoxLayout;
    choice->setSpacing(4);
    choice->addWidget(ViewStyle::label(QStringLiteral("Depth:"), 10, tertiary));
    // Each mark's callback captures this view and its own value. Each mark is also appended to
    // depthMarks_, the list showDepth walks.
    for (const DepthChoice& d : depths) {
        const QString value = QString::fromLatin1(d.value);
        auto* mark =
            new DepthMark(QString::fromUtf8(d.mark), [this, value] { settings_.setSearchDepth(value); });
        mark->setObjectName(QStringLiteral("depth-") + value);
        mark->setProperty("depth", value);
        depthMarks_.append(mark);
        choice->addWidget(mark);
    }
    row->addLayout(choice);
    return bar;
}

// Only the mark whose depth equals the stored setting is drawn at full strength; an unknown stored
// value leaves every mark faint. The cast holds because footer() puts only DepthMarks into
// depthMarks_.
void SearchAnswerView::showDepth() {
    const QString chosen = settings_.searchDepth();
    for (QLabel* mark : depthMarks_)
        static_cast<DepthMark*>(mark)->setChosen(mark->property("depth").toString() == chosen);
}
