#include "platform/KeyCodeMap.h"

#include <QTest>

class TestKeyCodeMap : public QObject {
    Q_OBJECT
  private slots:
    void knownKeys_data() {
        QTest::addColumn<int>("x11");
        QTest::addColumn<int>("mac");
        QTest::newRow("left Control") << 37 << 59;
        QTest::newRow("right Control") << 105 << 62;
        QTest::newRow("left Alt is Option") << 64 << 58;
        QTest::newRow("left Super is Command") << 133 << 55;
        QTest::newRow("A") << 38 << 0;
        QTest::newRow("V") << 55 << 9;
        QTest::newRow("B") << 56 << 11;
        QTest::newRow("F5") << 71 << 96;
        QTest::newRow("F6") << 72 << 97;
        QTest::newRow("F8") << 74 << 100;
        QTest::newRow("F9") << 75 << 101;
        QTest::newRow("F12") << 96 << 111;
        QTest::newRow("space") << 65 << 49;
        QTest::newRow("Escape") << 9 << 53;
    }
    void knownKeys() {
        QFETCH(int, x11);
        QFETCH(int, mac);
        QCOMPARE(KeyCodeMap::macFromX11(x11), mac);
        QCOMPARE(KeyCodeMap::x11FromMac(mac), x11);
    }

    void unknownCodes() {
        for (int code : {-1, 0, 8, 77, 255, 256, 100000})
            QCOMPARE(KeyCodeMap::macFromX11(code), -1);
        for (int code : {-1, 52, 127, 128, 100000})
            QCOMPARE(KeyCodeMap::x11FromMac(code), -1);
    }

    void everyMappedKeyMapsBack() {
        int mapped = 0;
        for (int x = 0; x < 256; ++x) {
            const int mac = KeyCodeMap::macFromX11(x);
            if (mac < 0) continue;
            ++mapped;
            QCOMPARE(KeyCodeMap::x11FromMac(mac), x);
        }
        QVERIFY(mapped > 100);
    }
};

QTEST_MAIN(TestKeyCodeMap)
#include "tst_keycodemap.moc"
