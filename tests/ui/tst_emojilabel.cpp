#include "WidgetGrabs.h"
#include "ui/ElidedLabel.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QRawFont>
#include <QTest>

#include <algorithm>

namespace {
const QString interfaceFont = QStringLiteral("DejaVu Sans");
const QString emojiFont = QStringLiteral("Noto Color Emoji");
constexpr int size = 20; // px: the onboarding's titles

// Not a grey: the text's own pen over white leaves only greys (r = g = b);
// the colour font's cloud is a pale blue-grey, its pencil yellow.
bool coloured(const QColor& c) {
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 10;
}
int colouredPixels(const QImage& shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += coloured(shot.pixelColor(x, y));
    return n;
}
// The first and last rows holding dark grey (the text's own) pixels right of column `from`.
QPair<int, int> textRows(const QImage& shot, int from) {
    int first = -1, last = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = from; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (!coloured(c) && c.value() < 128) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    return {first, last};
}
// A label as the views make it: the kit's own, or one that gives way to its row (the modes' list).
std::unique_ptr<QLabel> makeLabel(bool elided, const QString& text) {
    if (!elided) return std::unique_ptr<QLabel>(ViewStyle::label(text, size, Qt::black));
    auto label = std::make_unique<ElidedLabel>(text);
    label->setFont(ViewStyle::font(size));
    ViewStyle::setTextColour(label.get(), Qt::black);
    return label;
}
QImage shotOf(QLabel& label) {
    label.resize(label.sizeHint());
    return WidgetGrabs::render(&label, Qt::white);
}
} // namespace

// A label's emoji, asked for in colour by the presentation selector, are drawn
// from the colour emoji font even where the interface font has the symbol
// (DejaVu Sans has ✏ and ☁); the rest of the text stands where it stood, and
// a text asking for no emoji is drawn exactly as a plain label draws it.
class TestEmojiLabel : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QFontDatabase::hasFamily(interfaceFont) || !QFontDatabase::hasFamily(emojiFont))
            QSKIP("needs DejaVu Sans and Noto Color Emoji (scripts/setup)");
        QApplication::setFont(QFont(interfaceFont));
    }

    void emojiInColour_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        QTest::newRow("mode") << QStringLiteral("\u270F\uFE0F Raw") << false;
        QTest::newRow("provider") << QStringLiteral("\u2601\uFE0F Groq Cloud") << false;
        QTest::newRow("alone") << QStringLiteral("\u270F\uFE0F") << false;
        QTest::newRow("after a word") << QStringLiteral("Cloud \u2601\uFE0F") << false;
        QTest::newRow("mode in the modes' list") << QStringLiteral("\u270F\uFE0F Raw") << true;
    }
    void emojiInColour() {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        const char32_t symbol = text.contains(QChar(0x270F)) ? 0x270F : 0x2601;
        QVERIFY(QRawFont::fromFont(QFont(interfaceFont)).supportsCharacter(symbol));
        QLabel plain(text);
        plain.setFont(ViewStyle::font(size));
        ViewStyle::setTextColour(&plain, Qt::black);
        QVERIFY2(colouredPixels(shotOf(plain)) == 0, "the interface font draws it in black and white");

        const std::unique_ptr<QLabel> label = makeLabel(elided, text);
        const QImage shot = shotOf(*label);
        WidgetGrabs::save(shot, QStringLiteral("emojilabel-") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(colouredPixels(shot) > 20, qPrintable(QString::number(colouredPixels(shot))));
        QCOMPARE(label->text(), text);
        // The words stand on the same line as in the plain label.
        if (text.startsWith(QChar(0x270F)) || text.startsWith(QChar(0x2601))) {
            const int emojiEnd = label->fontMetrics().height() + 2; // the emoji is about a line high, wide
            if (shot.width() > emojiEnd + 4) {
                QCOMPARE(textRows(shot, emojiEnd), textRows(shotOf(plain), emojiEnd));
            }
        }
    }

    // No presentation selector, or a label that wraps: exactly a plain label.
    void otherTextsDrawnAsBefore_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<bool>("elided");
        QTest::newRow("symbol without the selector") << QStringLiteral("\u270F Raw") << false << false;
        QTest::newRow("words and digits") << QStringLiteral("Raw 12 words #3") << false << false;
        QTest::newRow("emoji the interface font lacks")
            << QStringLiteral("\U0001F9F9 Clean") << false << false;
        QTest::newRow("wrapped") << QStringLiteral("\u270F\uFE0F Raw") << true << false;
        QTest::newRow("modes' list, no selector") << QStringLiteral("\u270F Raw 12") << false << true;
    }
    void otherTextsDrawnAsBefore() {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QFETCH(bool, elided);
        QLabel plain(text);
        plain.setFont(ViewStyle::font(size));
        ViewStyle::setTextColour(&plain, Qt::black);
        plain.setWordWrap(wraps);
        const std::unique_ptr<QLabel> label = makeLabel(elided, text);
        label->setWordWrap(wraps);
        QCOMPARE(label->sizeHint(), plain.sizeHint());
        QCOMPARE(shotOf(*label), shotOf(plain));
    }
};

QTEST_MAIN(TestEmojiLabel)
#include "tst_emojilabel.moc"
