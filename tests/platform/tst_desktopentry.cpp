#include "FakeProgram.h"
#include "StoreFiles.h"
#include "platform/Endpoints.h"
#include "platform/linux/DesktopEntry.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// The desktop's tool in place of the real one while it lives: it records its
// calls and makes the entry the scheme's default, as the real one does.
class FakeXdgMime : public FakeProgram {
  public:
    FakeXdgMime()
        : FakeProgram(QStringLiteral("xdg-mime"),
                      QStringLiteral("printf '[Default Applications]\\nx-scheme-handler/brindlewave=%s\\n' "
                                     "\"$2\" > \"$XDG_CONFIG_HOME/mimeapps.list\"")),
          old_(std::exchange(Endpoints::get().xdgMime, path())) {}
    ~FakeXdgMime() { Endpoints::get().xdgMime = old_; }

  private:
    QString old_;
};

class TestDesktopEntry : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QByteArray oldData, oldConfig;
    QString mimeapps() const { return home.path() + QStringLiteral("/cfg/mimeapps.list"); }

  private slots:
    void initTestCase() {
        Q_INIT_RESOURCE(resources);
        oldData = qgetenv("XDG_DATA_HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/cfg")).toUtf8());
    }
    void cleanupTestCase() {
        oldData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldData);
        oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    void defaultHandler_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("ours")
            << QByteArray("[Default Applications]\nx-scheme-handler/brindlewave=brindlewave.desktop\n")
            << true;
        QTest::newRow("ours first of two")
            << QByteArray("[Added Associations]\nx-scheme-handler/brindlewave=other.desktop;\n"
                          "[Default Applications]\ntext/plain=gedit.desktop\n"
                          "x-scheme-handler/brindlewave=brindlewave.desktop;other.desktop;\n")
            << true;
        QTest::newRow("another handler")
            << QByteArray(
                   "[Default Applications]\nx-scheme-handler/brindlewave=other.desktop;brindlewave.desktop\n")
            << false;
        QTest::newRow("only added, not the default")
            << QByteArray("[Added Associations]\nx-scheme-handler/brindlewave=brindlewave.desktop;\n")
            << false;
        QTest::newRow("no file") << QByteArray() << false;
    }
    void defaultHandler() {
        QFETCH(QByteArray, list);
        QFETCH(bool, isDefault);
        QFile::remove(mimeapps());
        if (!list.isNull()) StoreFiles::write(mimeapps(), list);
        QCOMPARE(DesktopEntry::isDefaultHandler(), isDefault);
    }

    // The desktop's tool runs only when the entry changed or the scheme points elsewhere.
    void registersOnlyWhenNeeded() {
        FakeXdgMime xdgMime;
        QFile::remove(mimeapps());
        QFile::remove(DesktopEntry::path());
        const QString binary = QStringLiteral("/opt/My Apps/brindlewave");

        QVERIFY(DesktopEntry::registerUrlScheme(binary));
        QCOMPARE(StoreFiles::read(DesktopEntry::path()), DesktopEntry::contents(binary).toUtf8());
        QTRY_COMPARE(xdgMime.calls().size(), 1);
        QCOMPARE(xdgMime.calls().first(),
                 (QStringList{QStringLiteral("default"), QStringLiteral("brindlewave.desktop"),
                              QStringLiteral("x-scheme-handler/brindlewave")}));
        QTRY_VERIFY(DesktopEntry::isDefaultHandler());

        QVERIFY(DesktopEntry::registerUrlScheme(binary)); // in place already: nothing to do
        StoreFiles::write(mimeapps(), "[Default Applications]\nx-scheme-handler/brindlewave=other.desktop\n");
        QVERIFY(DesktopEntry::registerUrlScheme(binary)); // taken by another handler: taken back
        QTRY_COMPARE(xdgMime.calls().size(), 2);
        QTRY_VERIFY(DesktopEntry::isDefaultHandler());

        const QString moved = QStringLiteral("/usr/local/bin/brindlewave");
        QVERIFY(DesktopEntry::registerUrlScheme(moved)); // the binary moved: the entry changes
        QCOMPARE(StoreFiles::read(DesktopEntry::path()), DesktopEntry::contents(moved).toUtf8());
        QTRY_COMPARE(xdgMime.calls().size(), 3);
    }

    // Menus, the link handler and notifications show the icon the entry names.
    void entryIsInMenusWithItsIcon() {
        FakeXdgMime xdgMime;
        QFile::remove(DesktopEntry::iconPath());
        QFile::remove(DesktopEntry::path());
        QFile::remove(mimeapps());
        QVERIFY(DesktopEntry::registerUrlScheme(QStringLiteral("/usr/bin/brindlewave")));
        QTRY_COMPARE(xdgMime.calls().size(), 1);
        QTRY_VERIFY(DesktopEntry::isDefaultHandler());
        const QByteArray entry = StoreFiles::read(DesktopEntry::path());
        QVERIFY2(entry.contains("\nIcon=brindlewave\n"), entry.constData());
        QVERIFY2(!entry.contains("NoDisplay"), entry.constData());
        QVERIFY(entry.contains("\nCategories="));
        QCOMPARE(DesktopEntry::iconPath(),
                 home.path() + QStringLiteral("/data/icons/hicolor/scalable/apps/brindlewave.svg"));
        QFile shipped(QStringLiteral(":/icons/brindlewave.svg"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray icon = shipped.readAll();
        QVERIFY(icon.startsWith("<svg "));
        QCOMPARE(StoreFiles::read(DesktopEntry::iconPath()), icon);

        // A damaged copy is put right at the next launch, though the entry is current.
        StoreFiles::write(DesktopEntry::iconPath(), "<svg");
        QVERIFY(DesktopEntry::registerUrlScheme(QStringLiteral("/usr/bin/brindlewave")));
        QCOMPARE(StoreFiles::read(DesktopEntry::iconPath()), icon);
        QCOMPARE(xdgMime.calls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
