#include "FakePlatform.h"
#include "Plants.h"
#include "base/FileTree.h"
#include "core/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

class TestAppSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    QString settingsFileText() {
        QSettings s(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
        s.sync();
        QFile f(s.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void loadKeysAndWait(AppSettings& s) {
        bool done = false;
        s.loadKeys([&] { done = true; });
        QTRY_VERIFY(done);
    }

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() { fake.reset(); }

    void defaultsOnFreshInstall() {
        AppSettings s;
        QCOMPARE(s.groqApiKey(), QString());
        QCOMPARE(s.anthropicApiKey(), QString());
        QCOMPARE(s.braveApiKey(), QString());
        QCOMPARE(s.sttProvider(), QStringLiteral("groq"));
        QCOMPARE(s.polishProvider(), QStringLiteral("anthropic"));
        QCOMPARE(s.language(), QStringLiteral("de"));
        QCOMPARE(s.hotkeyCode(), 59);
        QCOMPARE(s.selectedMicDevice(), QString());
        QCOMPARE(s.searchDepth(), QStringLiteral("balanced"));
        QCOMPARE(s.searchModel(), QStringLiteral("claude-sonnet-4-6"));
        QCOMPARE(s.cassetteOpacity(), 0.7);
        QCOMPARE(s.dimAudioWhileRecording(), true);
        QCOMPARE(s.hasCompletedOnboarding(), false);
        QCOMPARE(s.activePolishMode(), QStringLiteral("clean"));
        QCOMPARE(s.appAwareContext(), true);
        // Defaults are never written.
        QVERIFY(!s.contains(QStringLiteral("language")));
        QCOMPARE(AppSettings::currentVersion(), QStringLiteral("2.0.0"));
    }

    void writesAreStoredUnchangedAndSurviveANewInstance() {
        {
            AppSettings s;
            QSignalSpy spy(&s, &AppSettings::changed);
            s.setSttProvider(QStringLiteral("Local"));
            s.setLanguage(QStringLiteral("xx"));
            s.setHotkeyCode(96);
            s.setCassetteOpacity(0.25);
            s.setDimAudioWhileRecording(false);
            s.setActivePolishMode(QStringLiteral("clean")); // the default, still stored
            QCOMPARE(spy.count(), 6);
            QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("sttProvider"));
        }
        AppSettings s;
        QCOMPARE(s.sttProvider(), QStringLiteral("Local"));
        QCOMPARE(s.language(), QStringLiteral("xx"));
        QCOMPARE(s.hotkeyCode(), 96);
        QCOMPARE(s.cassetteOpacity(), 0.25);
        QCOMPARE(s.dimAudioWhileRecording(), false);
        QVERIFY(s.contains(QStringLiteral("activePolishMode")));
    }

    void hotkeyNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shortName");
        QTest::newRow("0") << 0 << "Control"
                           << "Ctrl";
        QTest::newRow("59") << 59 << "Control"
                            << "Ctrl";
        QTest::newRow("62") << 62 << "Control"
                            << "Ctrl";
        QTest::newRow("96") << 96 << "F5"
                            << "F5";
        QTest::newRow("97") << 97 << "F6"
                            << "F6";
        QTest::newRow("100") << 100 << "F8"
                             << "F8";
        QTest::newRow("101") << 101 << "F9"
                             << "F9";
        QTest::newRow("58 option") << 58 << "Key"
                                   << "Key";
        QTest::newRow("-1") << -1 << "Key"
                            << "Key";
    }
    void hotkeyNames() {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(QString, shortName);
        AppSettings s;
        s.setHotkeyCode(code);
        QCOMPARE(s.hotkeyName(), name);
        QCOMPARE(s.hotkeyShort(), shortName);
    }

    void languagesTable() {
        const auto& l = AppSettings::languages();
        QCOMPARE(l.size(), 10);
        QCOMPARE(l.first().code, QStringLiteral("auto"));
        QCOMPARE(l.first().name, QStringLiteral("Auto-Detect"));
        QCOMPARE(l.at(8).name, QStringLiteral("日本語"));
        QCOMPARE(l.last().code, QStringLiteral("zh"));
    }

    void keysLiveInTheKeychainNeverInSettings() {
        AppSettings s;
        loadKeysAndWait(s);
        s.setGroqApiKey(QStringLiteral("gsk secret ü"));
        s.setAnthropicApiKey(QStringLiteral("sk-ant-1"));
        QCOMPARE(s.groqApiKey(), QStringLiteral("gsk secret ü"));
        QCOMPARE(fake->keychain->items.value(QStringLiteral("groqApiKey")), QStringLiteral("gsk secret ü"));
        s.setValue(QStringLiteral("language"), QStringLiteral("en")); // make sure a file exists
        QVERIFY(!settingsFileText().contains(QStringLiteral("secret")));
        QVERIFY(!settingsFileText().contains(QStringLiteral("sk-ant")));
        QVERIFY(!fake->readLog().contains(QStringLiteral("secret")));

        AppSettings again;
        loadKeysAndWait(again);
        QCOMPARE(again.groqApiKey(), QStringLiteral("gsk secret ü"));
        QCOMPARE(again.braveApiKey(), QString());
    }

    void clearingAKeyRemovesTheItem() {
        AppSettings s;
        s.setBraveApiKey(QStringLiteral("b"));
        s.setBraveApiKey(QString());
        QVERIFY(!fake->keychain->items.contains(QStringLiteral("braveApiKey")));
    }

    void legacyKeyIsMovedOnce() {
        {
            QSettings old(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
            old.setValue(QStringLiteral("groqApiKey"), QStringLiteral("old-key"));
        }
        AppSettings s;
        loadKeysAndWait(s);
        QCOMPARE(s.groqApiKey(), QStringLiteral("old-key"));
        QCOMPARE(fake->keychain->items.value(QStringLiteral("groqApiKey")), QStringLiteral("old-key"));
        QVERIFY(!s.contains(QStringLiteral("groqApiKey")));
        QVERIFY(!settingsFileText().contains(QStringLiteral("old-key")));
    }

    // The log says what happens to a copy left in the settings file.
    void noKeychainLogSaysWhereKeysStay_data() {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("with a copy in the settings file") << true;
        QTest::newRow("without") << false;
    }
    void noKeychainLogSaysWhereKeysStay() {
        QFETCH(bool, legacy);
        fake->keychain->available = false;
        if (legacy) {
            QSettings old(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
            old.setValue(QStringLiteral("braveApiKey"), QStringLiteral("legacy-b"));
        }
        AppSettings s;
        loadKeysAndWait(s);
        const QString log = fake->readLog();
        QVERIFY(log.contains(QStringLiteral("service keys are kept for this session only")));
        QCOMPARE(
            log.contains(QStringLiteral("the copy an earlier version left in the settings file (braveApiKey) "
                                        "stays there until the keychain can take it")),
            legacy);
        QVERIFY(!log.contains(QStringLiteral("legacy-b")));
    }

    // A value equal to the stored one is not written: a settings file that is
    // a link stays one, and a hand-edited file keeps its comments and lines.
    void unchangedValueLeavesTheFileAlone() {
        QString file;
        {
            QSettings probe(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
            file = probe.fileName();
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QString target = QFileInfo(file).absolutePath() + QStringLiteral("/dotfiles-brindlewave.conf");
        const QByteArray text = "; my own notes\n[General]\nquickActionVersion=3\nhotkeyCode=96\n"
                                "cassetteOpacity=0.25\ndimAudioWhileRecording=false\nlanguage=en\n";
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(text);
        t.close();
        QFile::remove(file);
        QVERIFY(QFile::link(target, file));
        {
            AppSettings s;
            QSignalSpy spy(&s, &AppSettings::changed);
            s.setValue(QStringLiteral("quickActionVersion"), QStringLiteral("3"));
            s.setHotkeyCode(96);
            s.setCassetteOpacity(0.25);
            s.setDimAudioWhileRecording(false);
            s.setLanguage(QStringLiteral("en"));
            QCOMPARE(spy.count(), 0);
        }
        QVERIFY(QFileInfo(file).isSymLink());
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), text);
        t.close();
        {
            AppSettings s;
            s.setHotkeyCode(97); // a change is written
            QCOMPARE(s.hotkeyCode(), 97);
        }
        AppSettings again;
        QCOMPARE(again.hotkeyCode(), 97);
        QFile::remove(file);
    }

    // QSettings writes through QSaveFile: a save killed before its rename
    // leaves the name of the file written + "." + six random letters beside
    // that file (beside the file a link names, where the settings are a link).
    // Making the store removes exactly those, when they are this user's
    // regular files; nothing else beside the settings is touched, and a link
    // is not followed.
    void unfinishedSavesAreRemoved_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Plants::Kind>("planted");
        QTest::addColumn<bool>("linked"); // the settings file a link to dotfiles/dotfiles.conf
        QTest::addColumn<bool>("removed");
        QTest::newRow("a killed save's")
            << QStringLiteral("Brindlewave.conf.AbqXzW") << Plants::Kind::File << false << true;
        QTest::newRow("lower-case letters")
            << QStringLiteral("Brindlewave.conf.zzzzzz") << Plants::Kind::File << false << true;
        QTest::newRow("the user's .bak")
            << QStringLiteral("Brindlewave.conf.bak") << Plants::Kind::File << false << false;
        QTest::newRow("the user's .old")
            << QStringLiteral("Brindlewave.conf.old") << Plants::Kind::File << false << false;
        QTest::newRow("QSettings' lock file")
            << QStringLiteral("Brindlewave.conf.lock") << Plants::Kind::File << false << false;
        QTest::newRow("a digit") << QStringLiteral("Brindlewave.conf.Ab3xZ9") << Plants::Kind::File << false
                                 << false;
        QTest::newRow("five letters")
            << QStringLiteral("Brindlewave.conf.AbqXz") << Plants::Kind::File << false << false;
        QTest::newRow("seven letters")
            << QStringLiteral("Brindlewave.conf.AbqXzWy") << Plants::Kind::File << false << false;
        QTest::newRow("without the dot")
            << QStringLiteral("Brindlewave.confAbqXzW") << Plants::Kind::File << false << false;
        QTest::newRow("another file's")
            << QStringLiteral("Other.conf.AbqXzW") << Plants::Kind::File << false << false;
        QTest::newRow("a link under the name")
            << QStringLiteral("Brindlewave.conf.AbqXzW") << Plants::Kind::LinkToFile << false << false;
        QTest::newRow("a FIFO under the name")
            << QStringLiteral("Brindlewave.conf.AbqXzW") << Plants::Kind::Fifo << false << false;
        QTest::newRow("a folder under the name")
            << QStringLiteral("Brindlewave.conf.AbqXzW") << Plants::Kind::Folder << false << false;
        QTest::newRow("another user's file")
            << QStringLiteral("Brindlewave.conf.AbqXzW") << Plants::Kind::OtherUsersFile << false << false;
        QTest::newRow("beside the file a link names")
            << QStringLiteral("dotfiles.conf.AbqXzW") << Plants::Kind::File << true << true;
        QTest::newRow("beside the link")
            << QStringLiteral("Brindlewave.conf.AbqXzW") << Plants::Kind::File << true << false;
    }
    void unfinishedSavesAreRemoved() {
        QFETCH(QString, name);
        QFETCH(Plants::Kind, planted);
        QFETCH(bool, linked);
        QFETCH(bool, removed);
        QString file;
        {
            QSettings probe(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
            file = probe.fileName();
        }
        const QString dotfiles = fake->locations->root() + QStringLiteral("/dotfiles");
        const QString written = linked ? dotfiles + QStringLiteral("/dotfiles.conf") : file;
        const QString path =
            QFileInfo(name.startsWith(QLatin1String("dotfiles")) ? written : file).absolutePath() + u'/' +
            name;
        const QString elsewhere = fake->locations->root() + QStringLiteral("/elsewhere.conf");
        const QByteArray settingsText = "[General]\nlanguage=fr\n";
        const auto tidy = qScopeGuard([&] {
            Plants::remove(path, elsewhere);
            FileTree::remove(file);
            FileTree::remove(dotfiles);
        });
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()) && QDir().mkpath(dotfiles));
        QVERIFY(Plants::plant(written, Plants::Kind::File, QString(), settingsText, nullptr));
        if (linked) QVERIFY(QFile::link(written, file));
        QString skip;
        if (!Plants::plant(path, planted, elsewhere, settingsText, &skip)) {
            if (!skip.isEmpty()) QSKIP(qPrintable(skip));
            QFAIL("could not plant");
        }

        AppSettings s;
        QCOMPARE(Plants::present(path), !removed);
        if (!removed) QVERIFY(Plants::intact(path, planted, elsewhere, settingsText));
        QCOMPARE(fake->readLog().contains(QStringLiteral("Removed an unfinished save: ") + path), removed);
        QCOMPARE(s.language(), QStringLiteral("fr"));
    }

    void failingKeychainKeepsKeysInMemoryAndLegacyCopy() {
        fake->keychain->available = false;
        {
            QSettings old(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
            old.setValue(QStringLiteral("anthropicApiKey"), QStringLiteral("legacy-a"));
        }
        AppSettings s;
        loadKeysAndWait(s);
        QCOMPARE(s.anthropicApiKey(), QStringLiteral("legacy-a"));
        QVERIFY(s.contains(QStringLiteral("anthropicApiKey"))); // not removed: the move failed
        s.setGroqApiKey(QStringLiteral("session-only"));
        QCOMPARE(s.groqApiKey(), QStringLiteral("session-only"));
        QVERIFY(!settingsFileText().contains(QStringLiteral("session-only")));
        const QString log = fake->readLog();
        QCOMPARE(log.count(QStringLiteral("keychain is not available")), 1);
        QVERIFY(!log.contains(QStringLiteral("session-only")));
        QVERIFY(!log.contains(QStringLiteral("legacy-a")));
    }

    // A dismissed unlock prompt: the keys typed stay for the session, the copy
    // in the settings file stays, and the status says locked, not missing.
    void aLockedKeyringKeepsKeysForTheSession() {
        fake->keychain->locked = true;
        {
            QSettings old(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
            old.setValue(QStringLiteral("braveApiKey"), QStringLiteral("legacy-b"));
        }
        AppSettings s;
        QSignalSpy lockedChanges(&s, &AppSettings::keysLockedChanged);
        loadKeysAndWait(s);
        QVERIFY(s.keysLocked());
        QVERIFY(!s.keysSessionOnly());
        QCOMPARE(s.braveApiKey(), QStringLiteral("legacy-b"));
        QVERIFY(s.contains(QStringLiteral("braveApiKey")));
        s.setGroqApiKey(QStringLiteral("typed-while-locked"));
        QCOMPARE(s.groqApiKey(), QStringLiteral("typed-while-locked"));
        QTRY_COMPARE(fake->keychain->log.filter(QStringLiteral("write groqApiKey")).size(), 1);
        QVERIFY(s.keysLocked());
        QCOMPARE(lockedChanges.count(), 1);
        const QString log = fake->readLog();
        QCOMPARE(log.count(QStringLiteral("the keyring stays locked")), 1);
        QVERIFY(!log.contains(QStringLiteral("keychain is not available")));
        QVERIFY(!log.contains(QStringLiteral("typed-while-locked")));
        QVERIFY(!settingsFileText().contains(QStringLiteral("typed-while-locked")));

        // Unlocked elsewhere: the next write lands and the status says so.
        fake->keychain->locked = false;
        s.setGroqApiKey(QStringLiteral("after"));
        QTRY_VERIFY(!s.keysLocked());
        QCOMPARE(fake->keychain->items.value(QStringLiteral("groqApiKey")), QStringLiteral("after"));
    }

    void keyWritesLandInOrder() {
        fake->keychain->deferred = true;
        AppSettings s;
        s.setGroqApiKey(QStringLiteral("first"));
        s.setGroqApiKey(QStringLiteral("second"));
        s.setGroqApiKey(QStringLiteral("third"));
        QTRY_COMPARE(fake->keychain->log.size(), 3);
        QCOMPARE(fake->keychain->log, QStringList({"write groqApiKey=first", "write groqApiKey=second",
                                                   "write groqApiKey=third"}));
        QTRY_COMPARE(fake->keychain->items.value(QStringLiteral("groqApiKey")), QStringLiteral("third"));
    }

    void aWriteDuringTheLoadIsNotOverwritten() {
        fake->keychain->deferred = true;
        fake->keychain->items[QStringLiteral("groqApiKey")] = QStringLiteral("stored");
        AppSettings s;
        bool done = false;
        s.loadKeys([&] { done = true; });
        s.setGroqApiKey(QStringLiteral("typed-now"));
        QTRY_VERIFY(done);
        QCOMPARE(s.groqApiKey(), QStringLiteral("typed-now"));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
