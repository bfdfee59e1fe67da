/*
 * Checks that every symbol name in one shared list draws through Symbols::icon in the requested
 * colour with clear space around it, and that an unknown name gives a null icon. names() feeds
 * both the data-driven test, with one row per symbol, and a contact sheet saved as a PNG for
 * viewing. initTestCase registers the resource bundle once, before any test function runs.
 */
#include "WidgetGrabs.h"
#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

// Every symbol the windows name is drawn, in the colour asked for, with
// transparency around it; an unknown name draws nothing.
class TestSymbols : public QObject {
    Q_OBJECT
    static QStringList names() {
        // Adding a name here makes it both tested and drawn on the sheet.
        return {"circle.fill",
                "record.circle.fill",
                "ellipsis.circle",
                "mic",
                "checkmark",
                "checkmark.circle.fill",
                "exclamationmark.triangle.fill",
                "sparkles",
                "magnifyingglass",
                "xmark.circle.fill",
                "arrow.up.right",
                "doc.badge.waveform",
                "clock",
                "gear",
                "key",
                "info.circle",
                "mic.circle.fill",
                "pencil",
                "trash",
                "plus",
                "hand.tap",
                "hand.tap.fill",
                "cloud",
                "desktopcomputer",
                "arrow.down.circle",
                "speaker.wave.2",
                "app.badge.checkmark",
                "hand.raised",
                "calendar",
                "sum",
                "number",
                "text.bubble",
                "doc.on.doc",
                "mic.fill",
                "hand.raised.fill",
                "keyboard",
                "doc.on.clipboard",
                "lock.shield",
                "cpu",
                "arrow.down.circle.fill",
                "arrow.clockwise",
                "globe",
                "wand.and.stars",
                "cassette"};
    }

  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resources); }

    void everySymbolDraws_data() {
        QTest::addColumn<QString>("name");
        // The name is also the row tag, so a failure reports which symbol broke.
        for (const QString& n : names())
            QTest::newRow(qPrintable(n)) << n;
    }
    void everySymbolDraws() {
        QFETCH(QString, name);
        const QColor colour(0x20, 0x60, 0xd0);
        const QIcon icon = Symbols::icon(name, colour, 32);
        QVERIFY(!icon.isNull());
        // A device pixel ratio of 1.0 keeps the image at exactly 32×32, or 1024 pixels, and ARGB32
        // makes alpha readable whatever the source format.
        const QImage img = icon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0, clear = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() == 0) ++clear;
                if (c.alpha() >= 200) ++inked;
                // Only fully opaque pixels must match exactly; antialiased edges with partial
                // alpha may differ in colour.
                if (c.alpha() == 255) QCOMPARE(c.rgb(), colour.rgb());
            }
        // With 1024 pixels, 20 inked pixels rejects a blank or near-blank drawing.
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
        // Here that means more than 256 transparent pixels, so a filled square fails.
        QVERIFY2(clear > img.width() * img.height() / 4, qPrintable(QString::number(clear)));
    }

    void unknownNameIsNull() { QVERIFY(Symbols::icon(QStringLiteral("no.such.symbol"), Qt::black).isNull()); }

    // One sheet of all symbols, for a person to look at.
    void savesSheet() {
        const QStringList all = names();
        // Each symbol gets a 40 px cell, so 44 names make a 1760×40 sheet; symbol 2 is painted at
        // x 84 to 115.
        QImage sheet(all.size() * 40, 40, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < all.size(); ++i)
            Symbols::icon(all[i], Qt::black, 16).paint(&p, QRect(i * 40 + 4, 4, 32, 32));
        // The painter must end before saving, so the image holds all drawing.
        p.end();
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QDir().mkpath(dir);
        QVERIFY(sheet.save(dir + QStringLiteral("/symbols.png")));
    }
};

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
