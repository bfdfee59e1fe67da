/*
 * Builds the file panel's widgets and redraws them from the manager's state. The constructor
 * stacks an empty, a loading and a ready page, and ties the manager's stateChanged signal to
 * render and chatMessagesChanged to renderChat, so the view shows only what the manager holds.
 * render picks the page from the state's kind and, once Ready, fills the transcript, the summary
 * and the two warning notes. renderChat rebuilds the chat list from nothing each time. Summary and
 * chat text go through OutsideTextDocument, which reads markdown with HTML turned off and answers
 * every image request with a blank pixel.
 */
#include "filetranscription/FileTranscriptionView.h"

#include "core/TranscriptionHistory.h"
#include "filetranscription/FileTranscriptionService.h"
#include "filetranscription/LongTextView.h"
#include "ui/CassetteView.h"
#include "ui/ElidedLabel.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// The symbols of the panel; those the shared set lacks come from the icon theme.
QIcon symbol(const QString& name, const QColor& colour, int size) {
    // The shared symbol set is tried first; the theme is only consulted when it has no icon under
    // this name.
    const QIcon shared = Symbols::icon(name, colour, size);
    if (!shared.isNull()) return shared;
    // Each key maps to theme names tried in order, the symbolic one before the plain one. A name
    // missing here yields an empty list, so the function returns a null icon, which chatTab and
    // renderChat check before falling back to a text glyph.
    static const QHash<QString, QStringList> themeNames{
        {QStringLiteral("doc.text"),
         {QStringLiteral("text-x-generic-symbolic"), QStringLiteral("text-x-generic")}},
        {QStringLiteral("bubble.left.and.bubble.right"),
         {QStringLiteral("chat-message-new-symbolic"), QStringLiteral("mail-message-new")}},
        {QStringLiteral("arrow.up.circle.fill"), {QStringLiteral("go-up-symbolic"), QStringLiteral("go-up")}},
        {QStringLiteral("person.circle"),
         {QStringLiteral("avatar-default-symbolic"), QStringLiteral("user-identity")}},
        {QStringLiteral("sparkle"), {QStringLiteral("starred-symbolic"), QStringLiteral("starred")}},
    };
    for (const QString& theme : themeNames.value(name)) {
        const QIcon icon = QIcon::fromTheme(theme);
        if (!icon.isNull()) return icon;
    }
    return {};
}

// Text from outside (a model's answer): its HTML is shown as text, and
// nothing it names is loaded, so an image cannot reach into the user's files.
class OutsideTextDocument : public QTextDocument {
  public:
    explicit OutsideTextDocument(QObject* parent) : QTextDocument(parent) {}
    void setOutsideMarkdown(const QString& text) {
        // With MarkdownNoHTML, raw tags in a model's answer appear as literal characters rather
        // than becoming markup.
        setMarkdown(text, MarkdownFeatures(MarkdownDialectGitHub | MarkdownNoHTML));
    }

  protected:
    // An image gets an empty stand-in: without one, the text engine would open
    // the named file itself.
    QVariant loadResource(int type, const QUrl&) override {
        // Resource types other than images get an empty variant, so nothing is fetched for them
        // either; the URL is never read.
        if (type != ImageResource) return {};
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
};

// Styled text with 5 px of extra space between lines.
void showText(QTextBrowser* view, const QString& text, bool markdown) {
    // Markdown only applies to an OutsideTextDocument; the transcript view's plain document, or
    // markdown=false, gets plain text, so markdown-like characters in a transcript show as typed.
    if (auto* outside = dynamic_cast<OutsideTextDocument*>(view->document()); outside && markdown)
        outside->setOutsideMarkdown(text);
    else
        view->setPlainText(text);
    // Setting the text replaces every block, so the 5 px line spacing has to be merged over the
    // whole document again after each call.
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

QTextBrowser* textArea(const QString& objectName, bool outside) {
    auto* view = new QTextBrowser;
    view->setObjectName(objectName);
    // The outside document is parented to the view, so it is deleted with it.
    if (outside) view->setDocument(new OutsideTextDocument(view));
    view->setFont(ViewStyle::font(13));
    view->setFrameShape(QFrame::NoFrame);
    // Links are never followed: without these settings, clicking an anchor in a model's answer
    // could open a browser, or make the QTextBrowser load the target as its source.
    view->setOpenExternalLinks(false);
    view->setOpenLinks(false);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->document()->setDocumentMargin(16);
    // An unfilled viewport lets the panel's background show through.
    view->viewport()->setAutoFillBackground(false);
    return view;
}

QToolButton* copyButton(const QString& objectName) {
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setText(QStringLiteral("Copy"));
    // The icon's colour is taken from the palette once, when the button is made.
    b->setIcon(symbol(QStringLiteral("doc.on.doc"), b->palette().color(QPalette::ButtonText), 14));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

void copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// A vertical stack without margins or spacing.
QVBoxLayout* stackedColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The text, a divider, and a bottom bar with the copy button (and the word count).
QWidget* textPage(QWidget* text, QToolButton* copy, QLabel* trailing) {
    auto* page = new QWidget;
    auto* column = stackedColumn(page);
    // The text gets stretch 1, so it takes all the height the divider and bar leave; `trailing` is
    // null for the summary page.
    column->addWidget(text, 1);
    column->addWidget(ViewStyle::divider());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    row->addWidget(copy);
    row->addStretch(1);
    if (trailing) row->addWidget(trailing);
    column->addLayout(row);
    return page;
}

// A chat message: selectable styled text as tall as its lines.
QTextBrowser* chatText(const QString& markdown) {
    // Has no scroll bars and a fixed vertical size, so each message is exactly as tall as its
    // laid-out text and the outer scroll area does the scrolling.
    auto* view = new QTextBrowser;
    view->setObjectName(QStringLiteral("chatText"));
    view->setDocument(new OutsideTextDocument(view));
    view->setFont(ViewStyle::font(13));
    view->setFrameShape(QFrame::NoFrame);
    view->setOpenLinks(false);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view->viewport()->setAutoFillBackground(false);
    auto* document = static_cast<OutsideTextDocument*>(view->document());
    document->setDocumentMargin(0);
    // Connected before the markdown is set, so both the first layout and every rewrap at a new
    // width reset the height; the view is the context, so the connection ends when renderChat
    // deletes the row.
    QObject::connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, view,
                     [view](const QSizeF& size) { view->setFixedHeight(qCeil(size.height())); });
    document->setOutsideMarkdown(markdown);
    view->setFixedHeight(qCeil(document->size().height())); // until the row's width is known
    return view;
}

// A red line of plain text above the tabs, hidden until it has something to say.
QLabel* noteLine(const QString& objectName, int topMargin) {
    auto* note = new QLabel;
    note->setObjectName(objectName);
    // Plain text, so a failure message containing "<" or "&" is never read as HTML.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(ViewStyle::font(ViewStyle::captionSize));
    note->setContentsMargins(16, topMargin, 16, 0);
    ViewStyle::setTextColour(note, ViewStyle::red());
    note->hide();
    return note;
}

void showNote(QLabel* note, const QString& prefix, const QString& text) {
    // Empty text clears and hides the note; otherwise the prefix is prepended, e.g. "Error: " and
    // "No API key" show "Error: No API key".
    note->setText(text.isEmpty() ? QString() : prefix + text);
    note->setVisible(!text.isEmpty());
}

bool isQuestionSpace(QChar c) {
    // A tab or any Unicode space separator (the plain space, no-break space, ideographic space);
    // line breaks and other control characters are kept.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

FileTranscriptionView::FileTranscriptionView(FileTranscriptionManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    // The pages are added in the order empty, loading, ready, and render then chooses among them.
    // The first render and renderChat calls make the view match the manager's current state
    // without waiting for a signal.
    setFixedSize(650, 550);
    pages_ = new QStackedLayout(this);
    emptyPage_ = new QWidget;
    loadingPage_ = loadingView();
    readyPage_ = readyView();
    pages_->addWidget(emptyPage_);
    pages_->addWidget(loadingPage_);
    pages_->addWidget(readyPage_);
    connect(&manager_, &FileTranscriptionManager::stateChanged, this, &FileTranscriptionView::render);
    connect(&manager_, &FileTranscriptionManager::chatMessagesChanged, this,
            &FileTranscriptionView::renderChat);
    render();
    renderChat();
}

QString FileTranscriptionView::trimmedQuestion(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isQuestionSpace(text[begin]))
        ++begin;
    while (end > begin && isQuestionSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QWidget* FileTranscriptionView::loadingView() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(16);
    // The stretches above and below centre the cassette, title and subtitle vertically.
    column->addStretch(1);
    auto* cassette = new CassetteView(true, 2.5);
    cassette->setObjectName(QStringLiteral("cassette"));
    column->addWidget(CassetteView::centredBand(cassette, 100));
    loadingTitle_ = new QLabel;
    loadingTitle_->setObjectName(QStringLiteral("loadingTitle"));
    loadingTitle_->setFont(ViewStyle::font(20, QFont::Medium));
    loadingTitle_->setAlignment(Qt::AlignCenter);
    column->addWidget(loadingTitle_);
    // One line: a file name too long for it is cut with "…".
    loadingSubtitle_ = new ElidedLabel(QString());
    loadingSubtitle_->setObjectName(QStringLiteral("loadingSubtitle"));
    loadingSubtitle_->setFont(ViewStyle::font(11));
    loadingSubtitle_->setAlignment(Qt::AlignCenter);
    ViewStyle::setTextColour(loadingSubtitle_, ViewStyle::secondary(palette()));
    column->addWidget(loadingSubtitle_);
    column->addStretch(1);
    return page;
}

QToolButton* FileTranscriptionView::tabButton(const QString& label, const QString& icon, const QString& tab) {
    auto* b = new QToolButton;
    // The tab key is stored twice: in the object name (e.g. "tab_summary") and in the "tab"
    // property, which updateTabButtons compares with selectedTab_.
    b->setObjectName(QStringLiteral("tab_") + tab);
    b->setText(label);
    b->setIcon(symbol(icon, palette().color(QPalette::ButtonText), 11));
    b->setIconSize(QSize(11, 11));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setProperty("tab", tab);
    // The key is captured by value, so each button selects its own tab.
    connect(b, &QToolButton::clicked, this, [this, tab] { setSelectedTab(tab); });
    tabButtons_.append(b);
    return b;
}

QWidget* FileTranscriptionView::readyView() {
    auto* page = new QWidget;
    auto* column = stackedColumn(page);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 0);
    bar->setSpacing(0);
    // The stretches on both sides centre the three tab buttons.
    bar->addStretch(1);
    bar->addWidget(
        tabButton(QStringLiteral("Transcript"), QStringLiteral("doc.text"), QStringLiteral("transcript")));
    bar->addWidget(
        tabButton(QStringLiteral("Summary"), QStringLiteral("sparkles"), QStringLiteral("summary")));
    bar->addWidget(tabButton(QStringLiteral("Ask"), QStringLiteral("bubble.left.and.bubble.right"),
                             QStringLiteral("chat")));
    bar->addStretch(1);
    column->addLayout(bar);
    column->addSpacing(8);
    column->addWidget(ViewStyle::divider());
    // Above the tabs, so that they show whichever tab is open: the transcript
    // file could not be written, and then the summary of that transcript failed.
    notSaved_ = noteLine(QStringLiteral("notSaved"), 8);
    column->addWidget(notSaved_);
    summaryFailed_ = noteLine(QStringLiteral("summaryFailed"), 2);
    column->addWidget(summaryFailed_);

    // The order of these pages must match the indices in updateTabButtons: transcript 0, summary
    // 1, chat 2.
    tabs_ = new QStackedWidget;
    tabs_->addWidget(transcriptTab());
    tabs_->addWidget(summaryTab());
    tabs_->addWidget(chatTab());
    column->addWidget(tabs_, 1);
    // Runs after tabs_ exists, so the initially selected tab is both checked and shown.
    updateTabButtons();
    return page;
}

QWidget* FileTranscriptionView::transcriptTab() {
    transcriptText_ = textArea(QStringLiteral("transcriptText"), false);
    auto* copy = copyButton(QStringLiteral("copyTranscript"));
    // Copies the manager's full transcript rather than the possibly shortened text shown, which is
    // what shownTranscript's note relies on when the file was not saved.
    connect(copy, &QToolButton::clicked, this, [this] { copyToClipboard(manager_.state().transcript); });
    wordCount_ = new QLabel;
    wordCount_->setObjectName(QStringLiteral("wordCount"));
    wordCount_->setFont(ViewStyle::font(10));
    ViewStyle::setTextColour(wordCount_, ViewStyle::tertiary(palette()));
    return textPage(transcriptText_, copy, wordCount_);
}

QWidget* FileTranscriptionView::summaryTab() {
    summaryText_ = textArea(QStringLiteral("summaryText"), true);
    auto* copy = copyButton(QStringLiteral("copySummary"));
    // Copies state().summary whichever of the two summary views is visible.
    connect(copy, &QToolButton::clicked, this, [this] { copyToClipboard(manager_.state().summary); });
    // Shares the column with summaryText_; render keeps exactly one of them visible, chosen by
    // maxStyledSummary.
    longSummaryText_ = new LongTextView(QStringLiteral("longSummaryText"));
    longSummaryText_->hide();
    auto* texts = new QWidget;
    auto* column = stackedColumn(texts);
    column->addWidget(summaryText_);
    column->addWidget(longSummaryText_);
    return textPage(texts, copy, nullptr);
}

QWidget* FileTranscriptionView::chatTab() {
    auto* page = new QWidget;
    auto* column = stackedColumn(page);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget with no horizontal scrolling keeps the chat list at the viewport's width,
    // so messages wrap instead of widening.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chatList_ = new QWidget;
    chatLayout_ = new QVBoxLayout(chatList_);
    chatLayout_->setContentsMargins(16, 16, 16, 16);
    chatLayout_->setSpacing(12);
    scroll->setWidget(chatList_);
    column->addWidget(scroll, 1);
    column->addWidget(ViewStyle::divider());

    auto* input = new QHBoxLayout;
    input->setContentsMargins(10, 10, 10, 10);
    input->setSpacing(8);
    questionField_ = new QLineEdit;
    questionField_->setObjectName(QStringLiteral("questionField"));
    questionField_->setPlaceholderText(QStringLiteral("Ask about this file..."));
    input->addWidget(questionField_, 1);
    sendButton_ = new QToolButton;
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    sendButton_->setAutoRaise(true);
    const QIcon send = symbol(QStringLiteral("arrow.up.circle.fill"), ViewStyle::blue(), 22);
    // Without any icon, an arrow glyph in blue text stands in.
    if (send.isNull()) {
        sendButton_->setText(QStringLiteral("↑"));
        sendButton_->setFont(ViewStyle::font(22));
        sendButton_->setStyleSheet(QStringLiteral("color: #007aff;"));
    } else {
        sendButton_->setIcon(send);
        sendButton_->setIconSize(QSize(22, 22));
    }
    // Stays disabled until the field holds text that trims to something non-empty.
    sendButton_->setEnabled(false);
    input->addWidget(sendButton_);
    column->addLayout(input);

    connect(questionField_, &QLineEdit::textChanged, this,
            [this](const QString& t) { sendButton_->setEnabled(!trimmedQuestion(t).isEmpty()); });
    // Enter and the button both lead to sendQuestion, which trims again, so Enter in a blank field
    // does nothing.
    connect(questionField_, &QLineEdit::returnPressed, this, &FileTranscriptionView::sendQuestion);
    connect(sendButton_, &QToolButton::clicked, this, &FileTranscriptionView::sendQuestion);
    return page;
}

void FileTranscriptionView::sendQuestion() {
    const QString question = trimmedQuestion(questionField_->text());
    if (question.isEmpty()) return;
    // Clearing emits textChanged with "", which disables the send button again.
    questionField_->clear();
    manager_.askQuestion(question);
}

void FileTranscriptionView::setSelectedTab(const QString& tab) {
    selectedTab_ = tab;
    updateTabButtons();
}

void FileTranscriptionView::updateTabButtons() {
    const QColor accent = palette().color(QPalette::Highlight);
    // The highlight colour at 10% opacity: a highlight of (0, 122, 255) gives "rgba(0, 122, 255,
    // 0.1)".
    const QString fill =
        QStringLiteral("rgba(%1, %2, %3, 0.1)").arg(accent.red()).arg(accent.green()).arg(accent.blue());
    for (QToolButton* b : std::as_const(tabButtons_)) {
        const bool selected = b->property("tab").toString() == selectedTab_;
        b->setChecked(selected);
        b->setFont(ViewStyle::font(12, selected ? QFont::DemiBold : QFont::Normal));
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 13px; padding: 6px 14px;"
                                        " background: %1; }")
                             .arg(selected ? fill : QStringLiteral("transparent")));
    }
    // Any key other than "summary" or "chat" shows the transcript page, even though no button is
    // then checked.
    const int index = selectedTab_ == QLatin1String("summary") ? 1
                      : selectedTab_ == QLatin1String("chat")  ? 2
                                                               : 0;
    if (tabs_) tabs_->setCurrentIndex(index);
}

QString FileTranscriptionView::shownTranscript(const QString& transcript, const QString& filePath,
                                               bool saved) {
    // A transcript of exactly maxShownCharacters or fewer comes back unchanged.
    if (transcript.size() <= maxShownCharacters) return transcript;
    // Saved: a 250000-character transcript of "/a/talk.m4a" shows its first 200000 characters,
    // then "[The panel shows the first 200000 characters of 250000; the whole transcript is in
    // talk.txt]".
    const QString whole =
        saved ? QStringLiteral("the whole transcript is in %1")
                    .arg(QFileInfo(FileTranscriptionService::transcriptPath(filePath)).fileName())
              : QStringLiteral("Copy copies the whole transcript");
    return transcript.left(maxShownCharacters) +
           QStringLiteral("\n\n[The panel shows the first %1 characters of %2; %3]")
               .arg(maxShownCharacters)
               .arg(transcript.size())
               .arg(whole);
}

void FileTranscriptionView::render() {
    // The state is read once, so every field shown comes from the same snapshot.
    const FileTranscriptionManager::State s = manager_.state();
    using Kind = FileTranscriptionManager::State::Kind;
    switch (s.kind) {
    case Kind::Transcribing:
        loadingTitle_->setText(QStringLiteral("Transcribing..."));
        loadingSubtitle_->setText(s.fileName);
        pages_->setCurrentWidget(loadingPage_);
        break;
    case Kind::Summarizing:
        loadingTitle_->setText(QStringLiteral("Summarizing..."));
        loadingSubtitle_->setText(QStringLiteral("AI is analyzing the content"));
        pages_->setCurrentWidget(loadingPage_);
        break;
    case Kind::Ready:
        // The transcript counts as saved exactly when notSaved holds no reason, which chooses the
        // wording of the shortening note.
        showText(transcriptText_, shownTranscript(s.transcript, s.filePath, s.notSaved.isEmpty()), false);
        wordCount_->setText(QStringLiteral("%1 words").arg(::wordCount(s.transcript)));
        {
            // Up to maxStyledSummary characters the summary goes to the markdown view; anything
            // longer goes to LongTextView. The other view is given an empty string so it does not
            // keep an earlier summary.
            const bool styled = s.summary.size() <= maxStyledSummary;
            showText(summaryText_, styled ? s.summary : QString(), true);
            longSummaryText_->setLongText(styled ? QString() : s.summary);
            summaryText_->setVisible(styled);
            longSummaryText_->setVisible(!styled);
        }
        showNote(notSaved_, QStringLiteral("Transcript not saved: "), s.notSaved);
        showNote(summaryFailed_, QStringLiteral("Error: "), s.summaryFailure);
        pages_->setCurrentWidget(readyPage_);
        break;
    // The chat list is not touched here; renderChat alone redraws it.
    case Kind::Hidden:
        pages_->setCurrentWidget(emptyPage_);
        break;
    }
}

void FileTranscriptionView::renderChat() {
    // Removes every item, including the previous closing stretch. Deleting a row widget also
    // deletes its children and their connections; for a spacer, widget() is null and the delete
    // does nothing.
    while (QLayoutItem* item = chatLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<FileTranscriptionManager::ChatMessage> messages = manager_.chatMessages();
    // With no messages, only the placeholder is shown; its stretch of 1 holds it near the top.
    if (messages.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("Ask any question about this file..."));
        empty->setObjectName(QStringLiteral("chatEmpty"));
        empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        empty->setContentsMargins(0, 60, 0, 0);
        ViewStyle::setTextColour(empty, ViewStyle::tertiary(palette()));
        chatLayout_->addWidget(empty, 1);
        return;
    }
    for (const auto& m : messages) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("chatRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // Only the role "user" gets the person icon in blue; any other role is drawn as the
        // assistant in orange.
        const bool user = m.role == QLatin1String("user");
        auto* icon = new QLabel;
        icon->setObjectName(user ? QStringLiteral("userIcon") : QStringLiteral("assistantIcon"));
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        const QColor colour = user ? ViewStyle::blue() : ViewStyle::orange();
        const QIcon themed =
            symbol(user ? QStringLiteral("person.circle") : QStringLiteral("sparkle"), colour, 14);
        // When neither the shared set nor the theme has the symbol, a coloured character stands in
        // for it.
        if (themed.isNull()) {
            icon->setText(user ? QStringLiteral("●") : QStringLiteral("✦"));
            icon->setFont(ViewStyle::font(14));
            ViewStyle::setTextColour(icon, colour);
        } else {
            icon->setPixmap(themed.pixmap(14, 14));
        }
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addWidget(chatText(m.text), 1);
        chatLayout_->addWidget(row);
    }
    // The final stretch keeps the rows packed at the top when they do not fill the area.
    chatLayout_->addStretch(1);
}
