#include "FakePlatform.h"
#include "StoreFiles.h"
#include "core/PolishModeManager.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

class TestPolishModes : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    QString file() const { return fake->locations->appSupportDir() + QStringLiteral("/custom_modes.json"); }
    static QByteArray mode(const char* id, const char* prompt = nullptr) {
        QByteArray m = QByteArray("{\"id\":\"") + id + "\",\"label\":\"L\",\"emoji\":\"E\",";
        if (prompt) m += QByteArray("\"prompt\":\"") + prompt + "\",";
        return m + "\"isBuiltIn\":false}";
    }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        fake->clock->setWall(QDateTime(QDate(2026, 12, 14), QTime(16, 46, 7), Qt::UTC));
    }
    void cleanup() { fake.reset(); }

    void builtInModes_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("emoji");
        // SHA-256 of the prompt's UTF-8 bytes; empty: no prompt.
        QTest::addColumn<QByteArray>("promptHash");
        QTest::newRow("0") << "raw"
                           << "Raw" << QString::fromUtf16(u"\u270F\uFE0F") << QByteArray();
        QTest::newRow("1") << "clean"
                           << "Clean" << QString::fromUtf16(u"\U0001F9F9")
                           << QByteArray("b406cd42894165e4b077acd4240ef302b6d522e24ebe7a9996bb79502fdd2a2e");
        QTest::newRow("2") << "professional"
                           << "Professional" << QString::fromUtf16(u"\U0001F4BC")
                           << QByteArray("1177d8cfb56dbcf6f14ef07cc97b4a87d641ea30492b8d041b8bc7e3553e0839");
        QTest::newRow("3") << "marketing"
                           << "Marketing" << QString::fromUtf16(u"\U0001F4E3")
                           << QByteArray("040d85391e01d4469c24178cab181f00f1aad4ccf4a49933d5a29988eabaa8ee");
        QTest::newRow("4") << "coding"
                           << "Code" << QString::fromUtf16(u"\U0001F4BB")
                           << QByteArray("2e5af812a92cd9b536c3270cf9442b81206967e5adf1f1ae8c3199e06721a670");
        QTest::newRow("5") << "email"
                           << "Email" << QString::fromUtf16(u"\U0001F4E7")
                           << QByteArray("2671df0c56263c847f8da1a2e97c368187faa8328f33f18e341ed26b6c7bc1f9");
        QTest::newRow("6") << "casual"
                           << "Casual" << QString::fromUtf16(u"\U0001F4AC")
                           << QByteArray("3c04a3359e4b536ee9b76208faad1e33955ba4b33056ee47af23a23382fd94a2");
        QTest::newRow("7") << "claude_prompt"
                           << "Claude Prompt" << QString::fromUtf16(u"\U0001F7E4")
                           << QByteArray("535550a9ddb8e2b85b6a193c3a50634150ee6f5983c00dc8654b04f89a2fcdea");
        QTest::newRow("8") << "chatgpt_prompt"
                           << "GPT Prompt" << QString::fromUtf16(u"\U0001F7E2")
                           << QByteArray("2120cd315bb100c7051c6d39ca3c2ea1282a3cd7f9bd681469d0f11f2577f98f");
    }
    void builtInModes() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QString, emoji);
        QFETCH(QByteArray, promptHash);
        const int index = QString::fromLatin1(QTest::currentDataTag()).toInt();
        QCOMPARE(PolishMode::builtIn().size(), 9);
        const PolishMode& m = PolishMode::builtIn().at(index);
        QCOMPARE(m.id, id);
        QCOMPARE(m.label, label);
        QCOMPARE(m.emoji, emoji);
        QVERIFY(m.isBuiltIn);
        QCOMPARE(m.prompt.has_value(), !promptHash.isEmpty());
        if (m.prompt)
            QCOMPARE(QCryptographicHash::hash(m.prompt->toUtf8(), QCryptographicHash::Sha256).toHex(),
                     promptHash);
    }

    void freshInstallHasOnlyBuiltInsAndWritesNothing() {
        PolishModeManager store;
        QCOMPARE(store.path(), file());
        QVERIFY(QFileInfo(fake->locations->appSupportDir()).isDir());
        QVERIFY(store.customModes().isEmpty());
        QCOMPARE(store.allModes(), PolishMode::builtIn());
        store.updatePrompt(QStringLiteral("clean"),
                           QStringLiteral("changed")); // built-in: no change, no save
        QCOMPARE(store.allModes(), PolishMode::builtIn());
        QVERIFY(!QFileInfo::exists(file()));
    }

    void addAppendsAndWritesTheLayout() {
        PolishModeManager store;
        QSignalSpy spy(&store, &PolishModeManager::customModesChanged);
        store.add(QStringLiteral("Büro Notiz"), QStringLiteral("⭐"), QString());
        store.add(QStringLiteral("Web/Links"), QStringLiteral("⭐"), QStringLiteral("Say \"hi\"\n\\ok"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(store.customModes().size(), 2);
        const PolishMode first = store.customModes().at(0);
        QVERIFY(QRegularExpression(QStringLiteral("^büro_notiz_[1-9]\\d{3}$")).match(first.id).hasMatch());
        QCOMPARE(first.prompt, std::optional<QString>(QString()));
        QVERIFY(!first.isBuiltIn);
        const PolishMode second = store.allModes().last();
        QCOMPARE(second.label, QStringLiteral("Web/Links"));

        const QByteArray expected =
            "[{\"id\":\"" + first.id.toUtf8() +
            "\",\"label\":\"Büro Notiz\",\"emoji\":\"⭐\",\"prompt\":\"\",\"isBuiltIn\":false},"
            "{\"id\":\"" +
            second.id.toUtf8().replace("/", "\\/") +
            "\",\"label\":\"Web\\/Links\",\"emoji\":\"⭐\","
            "\"prompt\":\"Say \\\"hi\\\"\\n\\\\ok\",\"isBuiltIn\":false}]";
        QCOMPARE(StoreFiles::read(file()), expected);

        PolishModeManager reloaded;
        QCOMPARE(reloaded.customModes(), store.customModes());
    }

    void idFromLabel_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("spaces") << "My Notes"
                                << "my_notes_";
        QTest::newRow("tab and line break kept") << "A\tB\nC"
                                                 << "a\tb\nc_";
        QTest::newRow("empty") << ""
                               << "_";
        QTest::newRow("full Unicode lower case") << "ÄÖÜ İ"
                                                 << "äöü_i\u0307_";
        QTest::newRow("other characters kept") << "x-y.z/1"
                                               << "x-y.z/1_";
    }
    void idFromLabel() {
        QFETCH(QString, label);
        QFETCH(QString, prefix);
        PolishModeManager store;
        for (int i = 0; i < 20; ++i)
            store.add(label, QStringLiteral("⭐"), QString());
        for (const PolishMode& m : store.customModes()) {
            QVERIFY2(m.id.startsWith(prefix), qPrintable(m.id));
            const int n = m.id.mid(prefix.size()).toInt();
            QCOMPARE(m.id.size(), prefix.size() + 4);
            QVERIFY(n >= 1000 && n <= 9999);
        }
    }

    void sameIdTwice() {
        StoreFiles::write(file(),
                          "[" + mode("dup", "one") + "," + mode("other") + "," + mode("dup", "two") + "]");
        PolishModeManager store;
        QCOMPARE(store.customModes().size(), 3);
        QSignalSpy spy(&store, &PolishModeManager::customModesChanged);

        store.updatePrompt(QStringLiteral("dup"), QStringLiteral("new"));
        QCOMPARE(store.customModes().at(0).prompt, std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(store.customModes().at(2).prompt, std::optional<QString>(QStringLiteral("two")));
        store.updatePrompt(QStringLiteral("DUP"), QStringLiteral("x")); // ids are case-sensitive
        QCOMPARE(spy.count(), 1);

        store.remove(QStringLiteral("dup"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(store.customModes().size(), 1);
        QCOMPARE(store.customModes().at(0).id, QStringLiteral("other"));
        QCOMPARE(StoreFiles::read(file()), "[" + mode("other") + "]");
    }

    void removeOfUnknownIdRewritesTheList() {
        StoreFiles::write(file(), "[\n  " + mode("a") + "\n]\n");
        PolishModeManager store;
        QSignalSpy spy(&store, &PolishModeManager::customModesChanged);
        store.remove(QStringLiteral("nope"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(StoreFiles::read(file()), "[" + mode("a") + "]");
        store.remove(QStringLiteral("a"));
        QCOMPARE(StoreFiles::read(file()), QByteArray("[]"));
    }

    void loadsWhatItShould_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PolishMode>("expected");
        const PolishMode plain{"a/b", "L", "E", std::nullopt, false};
        QTest::newRow("no prompt") << QByteArray(
                                          R"([{"id":"a\/b","label":"L","emoji":"E","isBuiltIn":false}])")
                                   << plain;
        QTest::newRow("null prompt, plain slash")
            << QByteArray(R"([{"id":"a/b","label":"L","emoji":"E","prompt":null,"isBuiltIn":false}])")
            << plain;
        QTest::newRow("other key order, extra keys")
            << QByteArray(R"([{"isBuiltIn":true,"x":[1],"emoji":"E","prompt":"","label":"L","id":"a/b"}])")
            << PolishMode{"a/b", "L", "E", QString(), true};
        QTest::newRow("non-ASCII as escapes")
            << QByteArray(
                   R"([{"id":"a/b","label":"L","emoji":"\u2b50","prompt":"\u00e4","isBuiltIn":false}])")
            << PolishMode{"a/b", "L", QStringLiteral("⭐"), QStringLiteral("ä"), false};
    }
    void loadsWhatItShould() {
        QFETCH(QByteArray, bytes);
        QFETCH(PolishMode, expected);
        StoreFiles::write(file(), bytes);
        PolishModeManager store;
        QCOMPARE(store.customModes(), QList<PolishMode>{expected});
        QCOMPARE(store.allModes().size(), 10);
        QCOMPARE(store.allModes().last(), expected);
    }

    void unreadableFileIsKept_data() {
        StoreFiles::addUnreadableRows("[" + mode("a", "p/q") + "]", mode("a", "p/q"));
        QTest::newRow("no isBuiltIn") << QByteArray(R"([{"id":"a","label":"L","emoji":"E","prompt":"p"}])");
        QTest::newRow("no id") << QByteArray(R"([{"label":"L","emoji":"E","isBuiltIn":false}])");
        QTest::newRow("number label")
            << QByteArray(R"([{"id":"a","label":1,"emoji":"E","isBuiltIn":false}])");
        QTest::newRow("prompt not a string")
            << QByteArray(R"([{"id":"a","label":"L","emoji":"E","prompt":[],"isBuiltIn":false}])");
        QTest::newRow("isBuiltIn as string")
            << QByteArray(R"([{"id":"a","label":"L","emoji":"E","isBuiltIn":"false"}])");
    }
    void unreadableFileIsKept() {
        QFETCH(QByteArray, bytes);
        StoreFiles::write(file(), bytes);
        PolishModeManager store;
        QVERIFY(store.customModes().isEmpty());
        QCOMPARE(store.allModes(), PolishMode::builtIn());
        QCOMPARE(StoreFiles::read(file()), bytes); // loading touches nothing

        store.add(QStringLiteral("New"), QStringLiteral("⭐"), QStringLiteral("p"));
        QCOMPARE(StoreFiles::asideFiles(file()),
                 QStringList{QStringLiteral("custom_modes.json.unreadable-20261214-164607")});
        QVERIFY(StoreFiles::read(file() + QStringLiteral(".unreadable-20261214-164607")) == bytes);
        PolishModeManager reloaded;
        QCOMPARE(reloaded.customModes(), store.customModes());

        store.remove(QStringLiteral("nope")); // the new file is the store's own: no second move
        QCOMPARE(StoreFiles::asideFiles(file()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPolishModes)
#include "tst_polishmodes.moc"
