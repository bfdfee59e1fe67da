/*
 * Feeds 32-bit X server timestamps, in milliseconds, to one X11ServerTime and checks the seconds
 * it returns. Every reading must be positive. The gaps between readings must match the gaps
 * between the stamps, across the wrap from 0xFFFFFFFF to 0 and again after a reset.
 */
#include "platform/linux/X11ServerTime.h"

#include <QTest>

// Server stamps in, seconds out: checked as the milliseconds between each
// time and the first one.
class TestX11ServerTime : public QObject {
    Q_OBJECT
  private slots:
    void followsTheStamps_data() {
        QTest::addColumn<QList<quint32>>("stamps");
        QTest::addColumn<QList<qint64>>("millis");
        QTest::newRow("in order") << QList<quint32>{1000, 1100, 1400} << QList<qint64>{0, 100, 400};
        // 0xFFFFFF9C lies 100 below the wrap, so 0xFFFFFFFF is 99 on, 5 is 99 + 1 + 5 = 105 on,
        // and 200 is 300 on.
        QTest::newRow("across the wrap")
            << QList<quint32>{0xFFFFFF9Cu, 0xFFFFFFFFu, 5, 200} << QList<qint64>{0, 99, 105, 300};
        QTest::newRow("a stamp a little out of order")
            << QList<quint32>{5000, 4990, 5100} << QList<qint64>{0, -10, 100};
        QTest::newRow("out of order across the wrap")
            << QList<quint32>{3, 0xFFFFFFFEu, 10} << QList<qint64>{0, -5, 7};
        QTest::newRow("first stamp 0, then one before it")
            << QList<quint32>{0, 0xFFFFFFF6u, 50} << QList<qint64>{0, -10, 50};
        // 2,592,000,000 ms is more than 2^31, yet the step is still read as going forward.
        QTest::newRow("a keyboard left alone for 30 days")
            << QList<quint32>{1000, 1000 + 2592000000u, 1000 + 2592000300u}
            << QList<qint64>{0, 2592000000ll, 2592000300ll};
        // Each step is exactly 0x80000000, half the 32-bit range, and all four count forward,
        // reaching 2^33 ms after two wraps.
        QTest::newRow("two wraps in long steps")
            << QList<quint32>{10, 0x8000000Au, 0x0000000Au, 0x8000000Au, 0x0000000Au}
            << QList<qint64>{0, 0x80000000ll, 0x100000000ll, 0x180000000ll, 0x200000000ll};
    }
    void followsTheStamps() {
        QFETCH(QList<quint32>, stamps);
        QFETCH(QList<qint64>, millis);
        X11ServerTime time;
        const double first = time.seconds(stamps.first());
        QList<qint64> got{0};
        for (qsizetype i = 1; i < stamps.size(); ++i) {
            const double t = time.seconds(stamps[i]);
            QVERIFY2(t > 0, qPrintable(QString::number(t)));
            got << qRound64((t - first) * 1000);
        }
        QVERIFY(first > 0);
        QCOMPARE(got, millis);
    }

    void aResetStartsAgainFromTheNextStamp() {
        X11ServerTime time;
        const double a = time.seconds(1000);
        // This moves the timeline about 2^31 ms on, so without the reset the next 1000 would be
        // read against this later stamp and give a different value.
        time.seconds(0x7FFFFFF0u);
        time.reset();
        // Another server: its stamps are not placed against the old ones.
        QCOMPARE(time.seconds(1000), a);
    }
};

QTEST_GUILESS_MAIN(TestX11ServerTime)
#include "tst_x11servertime.moc"
