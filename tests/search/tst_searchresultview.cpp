/*
 * Tests SearchResultView offscreen, driven through a SearchPanelManager. Each state maps to a
 * named screen with fixed texts, and query and error text shows as plain text. The answer is
 * rendered from Markdown with any HTML kept as literal characters, source cards sit in a
 * two-column grid, and images come only from http(s) addresses, with failed or endless loads
 * hidden. The depth marks follow the search depth setting. Each test gets a fresh manager and a
 * 600 by 480 view, opened links land in a fake workspace that records them, and several tests save
 * screenshots by name.
 */
#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "WidgetGrabs.h"
#include "core/AppSettings.h"
#include "search/ElidedTextView.h"
#include "search/SearchAnswerView.h"
#include "search/SearchPanelManager.h"
#include "search/SearchResultView.h"
#include "ui/CassetteView.h"
#include "ui/SpinnerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

using State = SearchPanelManager::State;
// The state type must be known to the meta-type system before the data tables can hold it in a
// column.
Q_DECLARE_METATYPE(SearchPanelState)

namespace {
// Every text a person can read on a screen: labels and elided lines.
QStringList textsOf(const QWidget* screen) {
    // Callers compare whole lists, so order matters: all non-empty labels first, then every elided
    // view even when empty, then push button texts.
    QStringList out;
    for (const QLabel* l : screen->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l->text();
    for (const ElidedTextView* t : screen->findChildren<ElidedTextView*>())
        out << t->text();
    for (const QPushButton* b : screen->findChildren<QPushButton*>())
        out << b->text();
    return out;
}

// Reads a dynamic property named opacity; an unset property converts to 0.
double opacity(const QWidget* w) {
    return w->property("opacity").toDouble();
}
} // namespace

// The panel's screens offscreen: the fixed texts, run-time text shown as it
// is, the answer from Markdown without HTML, the cards, the images, the depth
// marks, and which addresses anything opens or fetches.
class TestSearchResultView : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Both are rebuilt in init for each test; the view is constructed on this manager.
    std::unique_ptr<SearchPanelManager> manager;
    std::unique_ptr<SearchResultView> view;

    AppSettings& settings() { return AppSettings::shared(); }
    // The screen the view currently shows; every lookup below searches only inside it.
    QWidget* screen() { return view->currentScreen(); }
    // Sets the state on the manager and runs events three times, so that findChild calls
    // afterwards see only the new screen.
    void showState(const State& s) {
        manager->setState(s);
        // The old screen goes; the new one's layouts settle.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Markdown with bold, italic, a list, inline code, a link and numbered citations, three
    // sources with no optional value, and an empty last list.
    SearchResult sample() const {
        return {
            QStringLiteral("What is Qt?"),
            QStringLiteral("**Qt** is a *cross-platform* toolkit [1].\n\n- widgets\n- `QObject`\n\nSee "
                           "[the site](https://www.qt.io) for more [2]."),
            {{QStringLiteral("Qt | Cross-platform software design and development tools"),
              QStringLiteral("https://www.qt.io/"), std::nullopt},
             {QStringLiteral("Qt (software) - Wikipedia"),
              QStringLiteral("https://en.wikipedia.org/wiki/Qt_(software)"), std::nullopt},
             {QStringLiteral("Qt Documentation"), QStringLiteral("https://doc.qt.io/qt-6/"), std::nullopt}},
            {}};
    }
    // Cards are found by the object name source, in the order findChildren returns them.
    QList<QAbstractButton*> cards() {
        QList<QAbstractButton*> out;
        for (QAbstractButton* b : screen()->findChildren<QAbstractButton*>(QStringLiteral("source")))
            out << b;
        return out;
    }
    QTextBrowser* answerText() { return screen()->findChild<QTextBrowser*>(QStringLiteral("answer")); }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        // Clears the record of opened addresses and puts the depth back to balanced, so each test
        // starts with nothing opened and the balanced mark lit.
        fake->workspace->opened.clear();
        settings().setSearchDepth(QStringLiteral("balanced"));
        manager = std::make_unique<SearchPanelManager>();
        view = std::make_unique<SearchResultView>(*manager, settings());
        view->resize(600, 480);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() {
        // The view was given *manager, so it is reset first.
        view.reset();
        manager.reset();
    }

    void screens_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("grab");
        // Markup, Markdown, a placeholder and an entity, all of which must show exactly as typed.
        const QString literal = QStringLiteral("<b>bold</b> *x* %1 [y](https://a.example) &amp;");
        // Hidden has no screen name and no texts; an empty grab name means no screenshot is saved.
        QTest::newRow("hidden") << State::hidden() << "" << QStringList() << "";
        QTest::newRow("listening") << State::listening() << "listening"
                                   << QStringList{"Listening...",
                                                  QString::fromUtf8("Ask anything \u2014 release to search")}
                                   << "search-listening";
        QTest::newRow("transcribing")
            << State::searching(QStringLiteral("Processing...")) << "searching"
            << QStringList{"Searching...", "\"Processing...\""} << "search-searching";
        // The quotes come from the view, so an empty query still shows a pair of them.
        QTest::newRow("empty query") << State::searching(QString()) << "searching"
                                     << QStringList{"Searching...", "\"\""} << "";
        QTest::newRow("query read literally") << State::searching(literal) << "searching"
                                              << QStringList{"Searching...", "\"" + literal + "\""} << "";
        QTest::newRow("error") << State::error(QStringLiteral("The network connection appears to be offline"))
                               << "error"
                               << QStringList{"Search Failed", "The network connection appears to be offline",
                                              "Close"}
                               << "search-error";
        QTest::newRow("error read literally")
            << State::error(literal) << "error" << QStringList{"Search Failed", literal, "Close"} << "";
    }
    void screens() {
        QFETCH(State, state);
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        QFETCH(QString, grab);
        showState(state);
        QCOMPARE(screen()->objectName(), name);
        QCOMPARE(textsOf(screen()), texts);
        // Every non-empty label must be plain text, so markup in queries and errors is never
        // interpreted.
        for (const QLabel* l : screen()->findChildren<QLabel*>())
            if (!l->text().isEmpty()) QCOMPARE(l->textFormat(), Qt::PlainText);
        // Only the listening screen has a cassette, and it must be running; the searching screen's
        // spinner must be turning.
        QCOMPARE(screen()->findChildren<CassetteView*>().size(), name == QLatin1String("listening") ? 1 : 0);
        if (name == QLatin1String("listening")) QVERIFY(screen()->findChild<CassetteView*>()->isActive());
        if (name == QLatin1String("searching")) QVERIFY(screen()->findChild<SpinnerView*>()->isSpinning());
        // Screens with a grab name are saved as images through WidgetGrabs.
        if (!grab.isEmpty()) WidgetGrabs::save(view.get(), grab);
    }

    void longQueryTakesTwoLines() {
        // Eight repeats make a query far longer than two lines at this width.
        const QString query =
            QStringLiteral("what is the difference between ").repeated(8) + QStringLiteral("end");
        showState(State::searching(query));
        const auto* quoted = screen()->findChild<ElidedTextView*>(QStringLiteral("query"));
        const QStringList lines = quoted->visibleLines();
        // The view caps the query at two lines and ends the second with the ellipsis character
        // U+2026.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
        // A short one stays whole on one line.
        showState(State::searching(QStringLiteral("short")));
        // The quotes are part of the visible line.
        QCOMPARE(screen()->findChild<ElidedTextView*>(QStringLiteral("query"))->visibleLines(),
                 QStringList{QStringLiteral("\"short\"")});
    }

    void closeButtonsHide_data() {
        QTest::addColumn<State>("state");
        QTest::newRow("error") << State::error(QStringLiteral("x"));
        QTest::newRow("answer") << State::resultOf(sample());
    }
    void closeButtonsHide() {
        QFETCH(State, state);
        showState(state);
        QAbstractButton* close = screen()->findChild<QAbstractButton*>(QStringLiteral("close"));
        QVERIFY(close);
        // Clicking close hides the panel through the manager; once events run, the view shows no
        // named screen.
        close->click();
        QCOMPARE(manager->state(), State::hidden());
        QCoreApplication::processEvents();
        QCOMPARE(screen()->objectName(), QString());
        // The next search starts from the listening screen.
        showState(State::listening());
        QCOMPARE(screen()->objectName(), QStringLiteral("listening"));
    }

    void answerFromMarkdown() {
        SearchResult r = sample();
        // Raw HTML tags and an image pointing at a local file, all of which must appear as literal
        // text.
        r.answer += QStringLiteral(
            "\n\n<b>not bold</b> <script>alert(1)</script> <img src=\"file:///etc/hostname\">");
        showState(State::resultOf(r));
        QTextBrowser* text = answerText();
        QVERIFY(text);
        const QString plain = text->toPlainText();
        // Markdown syntax is gone from the plain text, while the appended HTML stays as
        // characters.
        QVERIFY2(plain.startsWith(QStringLiteral("Qt is a cross-platform toolkit [1].")), qPrintable(plain));
        QVERIFY2(plain.contains(QStringLiteral("<b>not bold</b> <script>alert(1)</script> <img")),
                 qPrintable(plain));
        // Emphasis is styled, not shown as asterisks.
        const QTextBlock first = text->document()->firstBlock();
        // The first fragment is the bold word alone, showing that the double asterisks became a
        // format.
        QCOMPARE(first.begin().fragment().text(), QStringLiteral("Qt"));
        QVERIFY(first.begin().fragment().charFormat().fontWeight() >= QFont::Bold);
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(text->isReadOnly());
        // The header's question is the query as it is.
        QCOMPARE(screen()->findChild<ElidedTextView*>(QStringLiteral("query"))->text(), r.query);
        // Copy places the Markdown as written.
        auto* copy = screen()->findChild<QToolButton*>(QStringLiteral("copy"));
        // The copy button is found by its object name and labelled by its tooltip.
        QCOMPARE(copy->toolTip(), QStringLiteral("Copy answer"));
        copy->click();
        // The clipboard gets the unrendered source, appended HTML included.
        QCOMPARE(QGuiApplication::clipboard()->text(), r.answer);
        WidgetGrabs::save(view.get(), QStringLiteral("search-answer"));
    }

    void linksOpenOnlyWebAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/a?b=c" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("upper case scheme") << "HTTPS://EXAMPLE.COM/x" << true;
        QTest::newRow("our own scheme") << "brindlewave://transcribe?path=/home/u/a.mp3" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.com/f" << false;
        QTest::newRow("mailto") << "mailto:a@example.com" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("relative") << "page.html" << false;
        QTest::newRow("no host") << "http://" << false;
        QTest::newRow("empty") << "" << false;
    }
    void linksOpenOnlyWebAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        // The static check is tested alone, then through both click paths.
        QCOMPARE(SearchAnswerView::isWebAddress(QUrl(address)), opens);
        SearchResult r{QStringLiteral("q"),
                       QStringLiteral("[link](") + address + QStringLiteral(")"),
                       {{QStringLiteral("A source"), address, std::nullopt}},
                       {}};
        showState(State::resultOf(r));
        // An address that may not open must leave the record empty on both paths.
        const QList<QUrl> expected = opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{};

        // A link in the answer, as the text view reports a click on it.
        emit answerText()->anchorClicked(QUrl(address));
        // The fake workspace records each address the view asked it to open.
        QCOMPARE(fake->workspace->opened, expected);
        fake->workspace->opened.clear();
        // The source card.
        QCOMPARE(cards().size(), 1);
        QTest::mouseClick(cards().first(), Qt::LeftButton);
        // The card applies the same rule as links in the answer.
        QCOMPARE(fake->workspace->opened, expected);
        QCOMPARE(manager->state(), State::resultOf(r)); // the panel stays as it was
    }

    void sourceCards_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        // The host line shows the host alone, dropping scheme, path and port; without a host the
        // whole string is shown.
        QTest::newRow("web page") << "https://www.example.com/a/b?c"
                                  << "www.example.com";
        QTest::newRow("with port") << "http://docs.example.org:8080/"
                                   << "docs.example.org";
        QTest::newRow("no host") << "mailto:someone@example.com"
                                 << "mailto:someone@example.com";
        QTest::newRow("not an address") << "not an address at all"
                                        << "not an address at all";
    }
    void sourceCards() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        SearchResult r{QStringLiteral("q"), QStringLiteral("a"), {}, {}};
        // Five cards, each with markup in the title and a title too long for one line.
        for (int i = 0; i < 5; ++i)
            r.sources.append(
                {QStringLiteral("Title <i>%1</i> with a title long enough to be cut at the end of "
                                "its one line")
                     .arg(i + 1),
                 url, std::nullopt});
        showState(State::resultOf(r));
        const QList<QAbstractButton*> all = cards();
        QCOMPARE(all.size(), 5);
        auto* grid = screen()->findChild<QGridLayout*>();
        QVERIFY(grid);
        for (int i = 0; i < 5; ++i) {
            int row, column, rs, cs;
            // Grid item i is card i; with two columns card i sits at row i / 2, column i % 2, so
            // the fifth card is alone at row 2, column 0.
            QAbstractButton* card = qobject_cast<QAbstractButton*>(grid->itemAt(i)->widget());
            grid->getItemPosition(i, &row, &column, &rs, &cs);
            QCOMPARE(row, i / 2);
            QCOMPARE(column, i % 2);
            QCOMPARE(card->findChild<QLabel*>(QStringLiteral("number"))->text(), QString::number(i + 1));
            QCOMPARE(card->findChild<QLabel*>(QStringLiteral("number"))->textFormat(), Qt::PlainText);
            const auto* title = card->findChild<ElidedTextView*>(QStringLiteral("title"));
            // The title keeps its markup as text and is cut to one line ending in the ellipsis.
            QCOMPARE(title->text(), r.sources[i].title);
            QCOMPARE(title->visibleLines().size(), 1);
            QVERIFY(title->visibleLines().first().endsWith(QChar(0x2026)));
            QCOMPARE(card->findChild<ElidedTextView*>(QStringLiteral("host"))->text(), host);
        }
        // Both columns share the width.
        QCOMPARE(all[0]->width(), all[1]->width());
        QVERIFY(textsOf(screen()).contains(QStringLiteral("Sources")));
    }

    void emptyPartsTakeNoRoom() {
        showState(State::resultOf({QStringLiteral("q"), QString(), {}, {}}));
        // Empty parts are absent rather than hidden: no images strip, no answer view, no cards and
        // no Sources heading.
        QVERIFY(!screen()->findChild<QScrollArea*>(QStringLiteral("images")));
        QVERIFY(!answerText());
        QVERIFY(cards().isEmpty());
        QVERIFY(!textsOf(screen()).contains(QStringLiteral("Sources")));
        // The closing hint remains even on an empty result.
        QVERIFY(textsOf(screen()).contains(QStringLiteral("Esc to close")));
        WidgetGrabs::save(view.get(), QStringLiteral("search-answer-empty"));
    }

    void imagesLoadOnlyFromTheWeb() {
        LocalHttpServer server;
        // red and blue are real PNGs, garbage is a 200 that is not an image, and any other path
        // gets a 404.
        server.setHandler([](const LocalHttpRequest& r) {
            if (r.path == "/red.png")
                return LocalHttpResponse(200, WidgetGrabs::solidPng(Qt::red),
                                         {{"Content-Type", "image/png"}});
            if (r.path == "/blue.png")
                return LocalHttpResponse(200, WidgetGrabs::solidPng(Qt::blue),
                                         {{"Content-Type", "image/png"}});
            if (r.path == "/garbage.png") return LocalHttpResponse(200, "not an image");
            return LocalHttpResponse(404, "missing");
        });
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("local.png"));
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(WidgetGrabs::solidPng(Qt::green));
        }
        const QString base = server.url();
        // Seven addresses: red, a 404, a file URL, red again, a non-image, the program's own
        // scheme and blue; the repeat collapses, leaving six tiles in this order.
        const QStringList images{
            base + "/red.png", base + "/missing.png", QUrl::fromLocalFile(local).toString(),
            base + "/red.png", base + "/garbage.png", "brindlewave://transcribe?path=" + local,
            base + "/blue.png"};
        showState(State::resultOf({QStringLiteral("q"), QStringLiteral("a"), {}, images}));
        auto* strip = screen()->findChild<QScrollArea*>(QStringLiteral("images"));
        QVERIFY(strip);
        QCOMPARE(strip->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const QList<QWidget*> tiles = strip->widget()->findChildren<QWidget*>(QStringLiteral("image"));
        QCOMPARE(tiles.size(), 6); // the repeated address once
        // Loads finish asynchronously, so wait until no tile is still loading.
        QTRY_VERIFY(std::none_of(tiles.begin(), tiles.end(), [](QWidget* t) {
            return t->property("load").toString() == QLatin1String("loading");
        }));
        QStringList loaded;
        for (QWidget* t : tiles) {
            if (t->property("load").toString() == QLatin1String("loaded"))
                loaded << t->property("address").toString();
            QCOMPARE(t->isHidden(), t->property("load").toString() == QLatin1String("failed"));
        }
        QCOMPARE(loaded, (QStringList{base + "/red.png", base + "/blue.png"}));
        // Only web addresses were fetched; the local file was never read.
        QStringList fetched;
        for (const auto& r : server.requests())
            fetched << QString::fromLatin1(r.path);
        fetched.sort();
        // Sorted because the requests may arrive in any order; the file URL and the own-scheme
        // address never reach the server.
        QCOMPARE(fetched, (QStringList{"/blue.png", "/garbage.png", "/missing.png", "/red.png"}));
        // The loaded ones close up: side by side, 10 apart.
        QWidget* red = tiles[0];
        QWidget* blue = tiles[5];
        QTRY_COMPARE(blue->x(), red->x() + 140 + 10);
        // Rendered over black, so a pixel inside the tile reads red only if the image was drawn.
        const QImage shot = WidgetGrabs::render(red, Qt::black);
        QCOMPARE(QColor(shot.pixel(70, 50)), QColor(Qt::red));
        WidgetGrabs::save(view.get(), QStringLiteral("search-answer-images"));
    }

    // An image that never ends is read only up to its bound and then dropped
    // like one that fails to load. (The endless peer sends a real picture and
    // then more bytes, and stops by itself only at 64 MB.)
    void imageWithoutEndIsDropped() {
        // 64 << 20 is 67,108,864 bytes, the point where the server stops on its own.
        constexpr qint64 stop = 64 << 20;
        LocalHttpServer server;
        const QByteArray png = WidgetGrabs::solidPng(Qt::red);
        server.setHandler([&](const LocalHttpRequest& r) {
            // /endless.png answers with a stream bounded only by stop; every other path gets the
            // plain PNG.
            if (r.path == "/endless.png")
                return LocalHttpResponse::endless(200, png + QByteArray(65536, '\0'), stop,
                                                  {{"Content-Type", "image/png"}});
            return LocalHttpResponse(200, png, {{"Content-Type", "image/png"}});
        });
        const QStringList images{server.url() + "/endless.png", server.url() + "/red.png"};
        showState(State::resultOf({QStringLiteral("q"), QStringLiteral("a"), {}, images}));
        auto* strip = screen()->findChild<QScrollArea*>(QStringLiteral("images"));
        QVERIFY(strip);
        const QList<QWidget*> tiles = strip->widget()->findChildren<QWidget*>(QStringLiteral("image"));
        QCOMPARE(tiles.size(), 2);
        QTRY_VERIFY(std::none_of(tiles.begin(), tiles.end(), [](QWidget* t) {
            return t->property("load").toString() == QLatin1String("loading");
        }));
        // The endless image fails and hides while its sibling still loads, so one bad stream does
        // not hold up the other.
        QCOMPARE(tiles[0]->property("load").toString(), QStringLiteral("failed"));
        QVERIFY(tiles[0]->isHidden());
        QCOMPARE(tiles[1]->property("load").toString(), QStringLiteral("loaded"));
        // Waits up to a minute for the server to report one finished stream.
        QTRY_COMPARE_WITH_TIMEOUT(server.streamsEnded().size(), 1, 60000);
    }

    void depthMarks() {
        showState(State::resultOf(sample()));
        QTextBrowser* text = answerText();
        auto mark = [this](const char* depth) {
            // Marks are labels named depth- followed by the depth name.
            return screen()->findChild<QLabel*>(QStringLiteral("depth-") + QLatin1String(depth));
        };
        // Each depth has its own fixed glyph.
        QCOMPARE(mark("minimal")->text(), QString::fromUtf8("\U0001F5FF"));
        QCOMPARE(mark("balanced")->text(), QString::fromUtf8("\U0001F4DD"));
        QCOMPARE(mark("detailed")->text(), QString::fromUtf8("\U0001F4DA"));
        auto opacities = [&] {
            return QList<double>{opacity(mark("minimal")), opacity(mark("balanced")),
                                 opacity(mark("detailed"))};
        };
        // The chosen depth is drawn at 1.0 and the others at 0.3; init chose balanced.
        QCOMPARE(opacities(), (QList<double>{0.3, 1.0, 0.3}));

        // A click on a mark writes the shared setting and relights the marks.
        QTest::mouseClick(mark("minimal"), Qt::LeftButton);
        QCOMPARE(settings().searchDepth(), QStringLiteral("minimal"));
        QCOMPARE(opacities(), (QList<double>{1.0, 0.3, 0.3}));
        QTest::mouseClick(mark("minimal"), Qt::LeftButton); // already chosen: nothing moves
        QCOMPARE(opacities(), (QList<double>{1.0, 0.3, 0.3}));
        // The other writer of the setting moves the mark too.
        settings().setSearchDepth(QStringLiteral("detailed"));
        QCOMPARE(opacities(), (QList<double>{0.3, 0.3, 1.0}));
        // A value matching no mark leaves all three dim.
        settings().setSearchDepth(QStringLiteral("thorough"));
        QCOMPARE(opacities(), (QList<double>{0.3, 0.3, 0.3}));
        // The answer on show stays as it is.
        QCOMPARE(answerText(), text);
        QCOMPARE(manager->state(), State::resultOf(sample()));
    }
};

QTEST_MAIN(TestSearchResultView)
#include "tst_searchresultview.moc"
