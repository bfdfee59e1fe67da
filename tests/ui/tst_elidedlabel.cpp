#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QTest>

// A label given a text of any length measures and draws only a bounded start
// of it: what it shows, and the room it asks for, are those of that start.
class TestElidedLabel : public QObject {
    Q_OBJECT
    static constexpr qsizetype limit = ElidedLabel::excerptLength;

    static QString longText(qsizetype size) {
        QString text;
        for (int i = 0; text.size() < size; ++i)
            text += QStringLiteral("/home/user/Recordings/%1 interview.m4a ").arg(i);
        return text.left(size);
    }

  private slots:
    void longTextShowsTheSameStart_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 60;
        QTest::newRow("a panel's width") << 600;
        QTest::newRow("a wide window") << 2500;
    }
    void longTextShowsTheSameStart() {
        QFETCH(int, width);
        const QString text = longText(64 * 1024);
        ElidedLabel label(text);
        label.resize(width, label.sizeHint().height());
        QCOMPARE(label.shownText(), label.fontMetrics().elidedText(text, Qt::ElideRight, width));
        QVERIFY(label.isElided());
        QCOMPARE(label.toolTip(), text);
        QCOMPARE(label.text(), text);
    }

    // The room asked for stays that of the excerpt however long the text.
    void sizeDoesNotGrowWithTheText() {
        const QString justOver = longText(limit + 1);
        ElidedLabel bounded(justOver);
        const QSize hint = bounded.sizeHint();
        QVERIFY(hint.width() <=
                bounded.fontMetrics().horizontalAdvance(justOver.left(limit) + QStringLiteral("…")) + 4);
        for (const qsizetype size : {qsizetype(64 * 1024), qsizetype(1024 * 1024)}) {
            ElidedLabel label(longText(size));
            QCOMPARE(label.sizeHint(), hint);
            QCOMPARE(label.minimumSizeHint(), bounded.minimumSizeHint());
        }
        // A short text asks for what a plain label asks for.
        ElidedLabel shortOne(QStringLiteral("talk.m4a"));
        QCOMPARE(shortOne.sizeHint(), QLabel(QStringLiteral("talk.m4a")).sizeHint());
    }

    // Wide enough for all of the excerpt: it ends at a whole character, then "…".
    void excerptEndsAtAWholeCharacter_data() {
        QTest::addColumn<qsizetype>("lead");
        QTest::addColumn<QString>("around");
        QTest::addColumn<qsizetype>("kept");
        QTest::newRow("plain letters") << limit - 1 << QStringLiteral("xy") << limit;
        QTest::newRow("surrogate pair across the bound")
            << limit - 1 << QStringLiteral("\U0001F600y") << limit - 1;
        QTest::newRow("accent after the bound") << limit - 1 << QStringLiteral("e\u0301y") << limit - 1;
    }
    void excerptEndsAtAWholeCharacter() {
        QFETCH(qsizetype, lead);
        QFETCH(QString, around);
        QFETCH(qsizetype, kept);
        const QString text = QString(lead, QLatin1Char('a')) + around + longText(64 * 1024);
        ElidedLabel label(text);
        label.resize(1000000, 30);
        QCOMPARE(label.shownText(), text.left(kept) + QStringLiteral("…"));
        QVERIFY(label.isElided());
    }

    void shortTextIsShownWhole() {
        ElidedLabel label(QStringLiteral("Interview.MP4"));
        label.resize(400, 30);
        QCOMPARE(label.shownText(), QStringLiteral("Interview.MP4"));
        QVERIFY(!label.isElided());
        label.setText(longText(64 * 1024));
        QCOMPARE(label.shownText(), label.fontMetrics().elidedText(label.text(), Qt::ElideRight, 400));
    }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
