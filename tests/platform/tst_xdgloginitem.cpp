#include "StoreFiles.h"
#include "platform/linux/XdgLoginItem.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestXdgLoginItem : public QObject {
    Q_OBJECT
  private slots:
    void xdgAutostartFile() {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/cfg")).toUtf8());
        const QString file = home.path() + QStringLiteral("/cfg/autostart/brindlewave.desktop");
        QCOMPARE(XdgLoginItem::autostartPath(), file);

        XdgLoginItem item(QStringLiteral("/opt/My Apps/brindlewave"));
        QVERIFY(!item.isEnabled());
        QString error;
        QVERIFY(item.setEnabled(true, &error));
        QVERIFY(item.isEnabled());
        const QByteArray body = StoreFiles::read(file);
        QVERIFY(body.startsWith("[Desktop Entry]\n"));
        QVERIFY(body.contains("\nType=Application\n"));
        QVERIFY2(body.contains("\nExec=\"/opt/My Apps/brindlewave\"\n"), body.constData());

        StoreFiles::write(file, body + "Hidden=true\n"); // turned off by the desktop's own settings
        QVERIFY(!item.isEnabled());
        StoreFiles::write(file, body + "Hidden=false\n");
        QVERIFY(item.isEnabled());

        QVERIFY(item.setEnabled(false, &error));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!item.isEnabled());
        QVERIFY(item.setEnabled(false, &error)); // already off

        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(XdgLoginItem::autostartPath(),
                 home.path() + QStringLiteral("/.config/autostart/brindlewave.desktop"));
    }
};

QTEST_GUILESS_MAIN(TestXdgLoginItem)
#include "tst_xdgloginitem.moc"
