#include "FakePlatform.h"
#include "WidgetGrabs.h"
#include "ui/CassetteView.h"
#include "ui/WaveShape.h"

#include <QTest>

#include <cmath>
#include <numbers>

using Points = QList<QPointF>;
Q_DECLARE_METATYPE(QRectF)

namespace {
constexpr double pi = std::numbers::pi;

// A pixel of `image` at a point of the drawing's own coordinates (origin at
// the body's centre, unscaled).
QColor probe(const QImage& image, QPointF drawingPoint, double scale) {
    const QPointF p =
        (drawingPoint + QPointF(CassetteView::bodyWidth / 2, CassetteView::bodyHeight / 2)) * scale;
    return image.pixelColor(qFloor(p.x()), qFloor(p.y()));
}

bool reddish(const QColor& c) {
    return c.red() - c.green() > 60 && c.red() - c.blue() > 60;
}

// Largest brightness inside a rectangle of drawing coordinates.
int brightest(const QImage& image, QRectF drawingRect, double scale) {
    const QRectF r = drawingRect.translated(CassetteView::bodyWidth / 2, CassetteView::bodyHeight / 2);
    int best = 0;
    for (int y = qFloor(r.top() * scale); y < qCeil(r.bottom() * scale); ++y)
        for (int x = qFloor(r.left() * scale); x < qCeil(r.right() * scale); ++x)
            best = std::max(best, image.pixelColor(x, y).lightness());
    return best;
}
} // namespace

class TestCassetteView : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() { fake.reset(); }

    void wavePath_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("phase");
        QTest::addColumn<Points>("expected");
        // The cassette's own 6 x 3 frame: start point plus seven vertices, amplitude 1.5.
        QTest::newRow("phase 0") << QRectF(0, 0, 6, 3) << 0.0 << Points{{0, 1.5}, {0, 1.5}, {1, 3}, {2, 1.5},
                                                                        {3, 0},   {4, 1.5}, {5, 3}, {6, 1.5}};
        QTest::newRow("phase pi/2: first segment vertical")
            << QRectF(0, 0, 6, 3) << pi / 2
            << Points{{0, 1.5}, {0, 3}, {1, 1.5}, {2, 0}, {3, 1.5}, {4, 3}, {5, 1.5}, {6, 0}};
        QTest::newRow("phase pi") << QRectF(0, 0, 6, 3) << pi << Points{{0, 1.5}, {0, 1.5}, {1, 0}, {2, 1.5},
                                                                        {3, 3},   {4, 1.5}, {5, 0}, {6, 1.5}};
        // x counts from 0 whatever the rectangle's origin; y is centred on the rectangle.
        QTest::newRow("offset rect") << QRectF(10, 20, 6, 3) << 0.0
                                     << Points{{0, 21.5}, {0, 21.5}, {1, 23}, {2, 21.5},
                                               {3, 20},   {4, 21.5}, {5, 23}, {6, 21.5}};
        QTest::newRow("width 4, height 2") << QRectF(0, 0, 4, 2) << 0.0
                                           << Points{{0, 1},
                                                     {0, 1},
                                                     {1, 1 + std::sin(3 * pi / 4)},
                                                     {2, 1 + std::sin(3 * pi / 2)},
                                                     {3, 1 + std::sin(9 * pi / 4)},
                                                     {4, 1 + std::sin(3 * pi)}};
        QTest::newRow("empty rect") << QRectF(0, 0, 0, 3) << 0.0 << Points{{0, 1.5}};
    }
    void wavePath() {
        QFETCH(QRectF, rect);
        QFETCH(double, phase);
        QFETCH(Points, expected);
        const Points got = WaveShape{phase}.points(rect);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QVERIFY2(std::abs(got[i].x() - expected[i].x()) < 1e-9 &&
                         std::abs(got[i].y() - expected[i].y()) < 1e-9,
                     qPrintable(QStringLiteral("point %1: (%2, %3)").arg(i).arg(got[i].x()).arg(got[i].y())));
        }
        // The stroked path starts and ends on the same points.
        const QPainterPath path = WaveShape{phase}.path(rect);
        QCOMPARE(QPointF(path.elementAt(0)), got.first());
        QCOMPARE(QPointF(path.elementAt(path.elementCount() - 1)), got.last());
    }

    void sizeFollowsTheScale_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1") << 1.0 << QSize(52, 32);
        QTest::newRow("2") << 2.0 << QSize(104, 64);
        QTest::newRow("2.5") << 2.5 << QSize(130, 80);
    }
    void sizeFollowsTheScale() {
        QFETCH(double, scale);
        QFETCH(QSize, size);
        CassetteView v(true, scale);
        QCOMPARE(v.size(), size);
    }

    // Pixel probes on the drawing scaled by 2.5, over black.
    void activeAndInactiveLooks_data() {
        QTest::addColumn<bool>("active");
        QTest::newRow("active") << true;
        QTest::newRow("inactive") << false;
    }
    void activeAndInactiveLooks() {
        QFETCH(bool, active);
        const double s = 2.5;
        CassetteView v(active, s);
        const QImage img = WidgetGrabs::render(&v, Qt::black);
        WidgetGrabs::save(
            &v, active ? QStringLiteral("cassette-active-2.5x") : QStringLiteral("cassette-inactive-2.5x"),
            Qt::black);

        // The body glass (white at 15 %) over black, the same in both looks.
        const QColor glass = probe(img, {-22, 12}, s);
        QVERIFY2(glass.lightness() > 25 && glass.lightness() < 55, qPrintable(glass.name()));
        // Label strip is lighter than the body.
        QVERIFY(probe(img, {-18, -7}, s).lightness() > glass.lightness());
        // Tape window darker than the body.
        QVERIFY(probe(img, {13, 5}, s).lightness() < glass.lightness());

        // REC light at (19, -8): coral only when active.
        QCOMPARE(reddish(probe(img, {19, -8}, s)), active);

        // "REC" label: coral letters when active, whitish (never red) when not.
        bool redText = false, lightText = false;
        for (double x = -5; x <= 5; x += 0.2)
            for (double y = -9; y <= -5; y += 0.2) {
                const QColor c = probe(img, {x, y}, s);
                redText |= reddish(c);
                lightText |= std::abs(c.red() - c.green()) < 15 && c.lightness() > 120;
            }
        QCOMPARE(redText, active);
        QCOMPARE(lightText, !active);

        // Tape strand in its 6 x 3 frame at (0, 5): only when active.
        const int strand = brightest(img, QRectF(-3, 3.5, 6, 3), s);
        if (active)
            QVERIFY2(strand > 110, qPrintable(QString::number(strand)));
        else
            QVERIFY2(strand < 40, qPrintable(QString::number(strand)));

        // Spool discs are lighter than the tape window around them.
        QVERIFY(probe(img, {-8, 2}, s).lightness() > probe(img, {-13.5, 5}, s).lightness());
    }

    void spinStartsOnScreenAndNeverStops() {
        CassetteView v(true);
        QCOMPARE(v.rotation(), 0.0);
        v.show();
        QVERIFY(v.isAnimating());
        fake->clock->advance(0.4); // 450 degrees per second
        QCOMPARE(v.rotation(), 180.0);
        fake->clock->advance(0.5);
        QCOMPARE(qRound(v.rotation()), 45); // wrapped after 0.8 s

        // Inactive: strand and light go, the spools turn on at the same speed.
        v.setActive(false);
        QVERIFY(v.isAnimating());
        fake->clock->advance(0.1);
        QCOMPARE(qRound(v.rotation()), 90);
        // Active again: no restart.
        v.setActive(true);
        QCOMPARE(qRound(v.rotation()), 90);
        fake->clock->advance(0.2);
        QCOMPARE(qRound(v.rotation()), 180);

        // Off screen nothing ticks; back on screen the turn carries on.
        v.hide();
        QVERIFY(!v.isAnimating());
        fake->clock->advance(0.2);
        v.show();
        QVERIFY(v.isAnimating());
        QCOMPARE(qRound(v.rotation()), 270);
    }

    void neverActiveStaysStill() {
        CassetteView v(false);
        v.show();
        QVERIFY(!v.isAnimating());
        fake->clock->advance(3);
        QCOMPARE(v.rotation(), 0.0);
        QCOMPARE(v.tapePhase(), 0.0);
    }

    void activatedWhileHiddenWaitsForTheScreen() {
        CassetteView v(false);
        v.setActive(true);
        QVERIFY(!v.isAnimating());
        v.show();
        QVERIFY(v.isAnimating());
        fake->clock->advance(0.2);
        QCOMPARE(qRound(v.rotation()), 90);
    }

    void strandRestartsAtEachActivation() {
        CassetteView v(true);
        v.show();
        fake->clock->advance(0.125);
        QCOMPARE(v.tapePhase(), pi / 2);
        fake->clock->advance(0.25);
        QCOMPARE(v.tapePhase(), 3 * pi / 2);
        v.setActive(false);
        QCOMPARE(v.tapePhase(), 0.0);
        fake->clock->advance(0.3);
        v.setActive(true);
        QCOMPARE(v.tapePhase(), 0.0);
        fake->clock->advance(0.25);
        QCOMPARE(v.tapePhase(), pi);
    }

    void timerRepaints() {
        CassetteView v(true);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        int paints = 0;
        struct Counter : QObject {
            int* n;
            explicit Counter(int* c) : n(c) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*n;
                return false;
            }
        } counter(&paints);
        v.installEventFilter(&counter);
        QTRY_VERIFY(paints >= 2);
    }
};

QTEST_MAIN(TestCassetteView)
#include "tst_cassetteview.moc"
