#include "FakeProgram.h"
#include "StoreFiles.h"
#include "platform/Endpoints.h"
#include "platform/linux/DesktopEntry.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestDesktopEntry : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QByteArray oldData, oldConfig;
    QString mimeapps() const { return home.path() + QStringLiteral("/cfg/mimeapps.list"); }

  private slots:
    void initTestCase() {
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
        FakeProgram xdgMime(
            QStringLiteral("xdg-mime"),
            QStringLiteral("printf '[Default Applications]\\nx-scheme-handler/brindlewave=%s\\n' "
                           "\"$2\" > \"$XDG_CONFIG_HOME/mimeapps.list\""));
        const QString old = std::exchange(Endpoints::get().xdgMime, xdgMime.path());
        auto restore = qScopeGuard([old] { Endpoints::get().xdgMime = old; });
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
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
