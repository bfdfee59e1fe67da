/*
 * Tests the tray icon controller, which maps the shared status to one of a few symbols and pushes
 * the matching icon to an attached QSystemTrayIcon. Idle statuses use a template glyph loaded from
 * the first readable of several candidate files, and fall back to a microphone when none loads.
 * Busy statuses use an ellipsis, and recording uses a record symbol. onAnyPanel() turns a
 * one-colour shape into an icon meant to read on dark and light panels. A scratch folder holds
 * red, blue and unreadable image files that feed the candidate loader.
 */
#include "FakePlatform.h"
#include "core/AppState.h"
#include "menubar/MenuBarIcon.h"
#include "ui/Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using Kind = AppState::Status::Kind;
using Symbol = MenuBarIcon::Symbol;
Q_DECLARE_METATYPE(MenuBarIcon::Symbol)

namespace {
// Renders the icon at 18 x 18 with a device pixel ratio of 1 and reads the middle pixel (9, 9),
// which is enough to tell which solid-colour file was loaded.
QColor centre(const QIcon& icon) {
    const QImage img = icon.pixmap(QSize(18, 18), 1.0).toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}
AppState::Status statusOf(Kind k) {
    AppState::Status s;
    s.kind = k;
    return s;
}
} // namespace

class TestMenuBarIcon : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

  private slots:
    // Q_INIT_RESOURCE registers the compiled resources, so ":/" paths resolve inside this test
    // binary.
    void initTestCase() {
        Q_INIT_RESOURCE(resources);
        fake = std::make_unique<FakePlatform>();
        for (auto [name, colour] : {std::pair{"red.png", Qt::red}, std::pair{"blue.png", Qt::blue}}) {
            QImage img(18, 18, QImage::Format_ARGB32);
            img.fill(colour);
            QVERIFY(img.save(path(QString::fromLatin1(name))));
        }
        QFile bad(path(QStringLiteral("bad.png")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Writes text bytes under a .png name: the file exists but cannot be decoded, so the
        // loader has to move past it.
        bad.write("not an image at all");
    }
    void cleanupTestCase() { fake.reset(); }

    void symbolTable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("templateLoads");
        QTest::addColumn<Symbol>("expected");
        // Recording always maps to Record, and the three working statuses map to Ellipsis. Only
        // the idle statuses depend on the glyph loading: Cassette when it loads, Mic when it does
        // not.
        QTest::newRow("recording") << int(Kind::Recording) << true << Symbol::Record;
        QTest::newRow("loading") << int(Kind::Loading) << true << Symbol::Ellipsis;
        QTest::newRow("transcribing") << int(Kind::Transcribing) << true << Symbol::Ellipsis;
        QTest::newRow("polishing") << int(Kind::Polishing) << true << Symbol::Ellipsis;
        QTest::newRow("ready") << int(Kind::Ready) << true << Symbol::Cassette;
        QTest::newRow("done") << int(Kind::Done) << true << Symbol::Cassette;
        QTest::newRow("error") << int(Kind::Error) << true << Symbol::Cassette;
        QTest::newRow("ready, no glyph") << int(Kind::Ready) << false << Symbol::Mic;
        QTest::newRow("done, no glyph") << int(Kind::Done) << false << Symbol::Mic;
        QTest::newRow("error, no glyph") << int(Kind::Error) << false << Symbol::Mic;
        QTest::newRow("recording, no glyph") << int(Kind::Recording) << false << Symbol::Record;
        QTest::newRow("loading, no glyph") << int(Kind::Loading) << false << Symbol::Ellipsis;
    }
    void symbolTable() {
        QFETCH(int, kind);
        QFETCH(bool, templateLoads);
        QFETCH(Symbol, expected);
        QCOMPARE(MenuBarIcon::symbolFor(statusOf(static_cast<Kind>(kind)), templateLoads), expected);
    }

    void candidates_data() {
        QTest::addColumn<QStringList>("files");
        // An invalid QColor marks rows where loadTemplateImage should return a null icon.
        QTest::addColumn<QColor>("expected"); // invalid: no icon
        QTest::newRow("first wins") << QStringList{"red.png", "blue.png"} << QColor(Qt::red);
        QTest::newRow("only the second exists") << QStringList{"missing.png", "blue.png"} << QColor(Qt::blue);
        QTest::newRow("unreadable is skipped") << QStringList{"bad.png", "blue.png"} << QColor(Qt::blue);
        QTest::newRow("none loads") << QStringList{"missing.png", "bad.png"} << QColor();
        QTest::newRow("no candidates") << QStringList{} << QColor();
    }
    void candidates() {
        QFETCH(QStringList, files);
        QFETCH(QColor, expected);
        QStringList paths;
        for (const QString& f : files)
            paths << path(f);
        const QIcon icon = MenuBarIcon::loadTemplateImage(paths);
        // Besides having the right colour, the loaded icon must list 18 x 18 as its first
        // available size.
        QCOMPARE(icon.isNull(), !expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(centre(icon), expected);
            QCOMPARE(icon.availableSizes().value(0), QSize(18, 18));
        }
    }

    void shippedGlyphLoads() {
        const QStringList list = MenuBarIcon::templateCandidates();
        // Two candidates: the resource path first, then a file with the same name under a
        // Resources folder.
        QCOMPARE(list.size(), 2);
        QVERIFY(list[0].startsWith(QLatin1String(":/")));
        QVERIFY(list[1].endsWith(QLatin1String("/Resources/") + QFileInfo(list[0]).fileName()));
        const QIcon icon = MenuBarIcon::loadTemplateImage(list);
        QVERIFY(!icon.isNull());
        // One colour with transparency: only its shape counts.
        const QImage img = icon.pixmap(QSize(36, 36), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0, clear = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() == 0) ++clear;
                if (c.alpha() == 255) ++opaque;
            }
        QVERIFY(opaque > 20);
        QVERIFY(clear > 100);
    }

    // Laid over a black and over a white panel, the glyph stands out from both.
    void glyphsReadOnAnyPanel_data() {
        QTest::addColumn<QString>("symbol");
        QTest::newRow("cassette") << "cassette";
        QTest::newRow("mic") << "mic";
        QTest::newRow("ellipsis") << "ellipsis.circle";
    }
    void glyphsReadOnAnyPanel() {
        QFETCH(QString, symbol);
        // The cassette shape comes from the shipped template. Mic and ellipsis are drawn by
        // Symbols in black at 18 px, so against the black panel they depend on onAnyPanel to stand
        // out.
        const QIcon shape = symbol == QLatin1String("cassette")
                                ? MenuBarIcon::loadTemplateImage(MenuBarIcon::templateCandidates())
                                : Symbols::icon(symbol, Qt::black, 18);
        const QIcon icon = MenuBarIcon::onAnyPanel(shape);
        for (const int side : {18, 36}) {
            for (const QColor panel : {QColor(Qt::black), QColor(Qt::white), QColor(0x30, 0x38, 0x46)}) {
                QImage img(side, side, QImage::Format_RGB32);
                img.fill(panel);
                QPainter p(&img);
                p.drawPixmap(0, 0, icon.pixmap(QSize(side, side), 1.0));
                p.end();
                // Counts pixels whose lightness differs from the panel's by at least 100. At least
                // side² / 24 must do so: 13 of 324 at 18 px and 54 of 1296 at 36 px.
                int standing = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        standing += std::abs(img.pixelColor(x, y).lightness() - panel.lightness()) >= 100;
                QVERIFY2(standing >= side * side / 24,
                         qPrintable(
                             QStringLiteral("%1 px of %2 on %3").arg(standing).arg(side).arg(panel.name())));
            }
        }
    }

    void iconFollowsTheStatus() {
        AppState& state = AppState::shared();
        MenuBarIcon icon(state);
        // The spy counts iconChanged emissions, and attaching the tray lets the test read the icon
        // actually handed to the system tray.
        QSignalSpy changed(&icon, &MenuBarIcon::iconChanged);
        QSystemTrayIcon tray;
        icon.attach(&tray);

        state.setStatus(AppState::Status::recording());
        QCOMPARE(icon.symbol(), Symbol::Record);
        const QColor red = centre(tray.icon());
        // The record icon's middle pixel must be strongly red and nearly opaque.
        QVERIFY2(red.red() > 200 && red.green() < 100 && red.alpha() > 200, qPrintable(red.name()));

        state.setStatus(AppState::Status::ready());
        QCOMPARE(icon.symbol(), Symbol::Cassette);
        // At least one change per status switch so far. The idle tray icon must equal onAnyPanel
        // applied to the loaded template, pixel for pixel at 18 px.
        QVERIFY(changed.count() >= 2);
        QCOMPARE(tray.icon().pixmap(QSize(18, 18), 1.0).toImage(),
                 MenuBarIcon::onAnyPanel(MenuBarIcon::loadTemplateImage(MenuBarIcon::templateCandidates()))
                     .pixmap(QSize(18, 18), 1.0)
                     .toImage());

        state.setStatus(AppState::Status::transcribing());
        QCOMPARE(icon.symbol(), Symbol::Ellipsis);
        QVERIFY(!tray.icon().isNull());
        // The busy symbol is drawn once and kept while the status keeps it.
        const qint64 busy = tray.icon().cacheKey();
        state.setStatus(AppState::Status::polishing());
        QCOMPARE(tray.icon().cacheKey(), busy);
        state.setStatus(AppState::Status::recording());
        state.setStatus(AppState::Status::transcribing());
        QCOMPARE(tray.icon().cacheKey(), busy);
        QCOMPARE(centre(tray.icon()), centre(icon.icon()));

        // Without a loadable glyph the idle icon is the microphone.
        icon.setTemplateCandidates({path(QStringLiteral("missing.png"))});
        state.setStatus(AppState::Status::done(3, 1.0));
        QCOMPARE(icon.symbol(), Symbol::Mic);
        QVERIFY(!tray.icon().isNull());
    }
};

QTEST_MAIN(TestMenuBarIcon)
#include "tst_menubaricon.moc"
