/*
 * Drives XdgLoginItem against a temporary home directory. It checks that the autostart desktop
 * entry lives under XDG_CONFIG_HOME or ~/.config, that enabling writes the entry and disabling
 * removes it, and that a Hidden key overrides an existing file. It also checks that
 * followExecutable rewrites only the Exec line for the running binary. Each test swaps the
 * environment variables it needs and puts them back on exit through a scope guard.
 */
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
        // qgetenv gives a null array for an unset variable, so a null saved value means the
        // variable is unset again rather than set to an empty string.
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/cfg")).toUtf8());
        const QString file = home.path() + QStringLiteral("/cfg/autostart/brindlewave.desktop");
        QCOMPARE(XdgLoginItem::autostartPath(), file);

        // The path holds a space, which is why the Exec line checked below must come out quoted.
        XdgLoginItem item(QStringLiteral("/opt/My Apps/brindlewave"));
        QVERIFY(!item.isEnabled());
        QString error;
        QVERIFY(item.setEnabled(true, &error));
        QVERIFY(item.isEnabled());
        const QByteArray body = StoreFiles::read(file);
        QVERIFY(body.startsWith("[Desktop Entry]\n"));
        QVERIFY(body.contains("\nType=Application\n"));
        QVERIFY2(body.contains("\nExec=\"/opt/My Apps/brindlewave\"\n"), body.constData());

        // An existing file is read on every isEnabled call: Hidden=true counts as off and
        // Hidden=false as on.
        StoreFiles::write(file, body + "Hidden=true\n"); // turned off by the desktop's own settings
        QVERIFY(!item.isEnabled());
        StoreFiles::write(file, body + "Hidden=false\n");
        QVERIFY(item.isEnabled());

        QVERIFY(item.setEnabled(false, &error));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!item.isEnabled());
        QVERIFY(item.setEnabled(false, &error)); // already off

        // With XDG_CONFIG_HOME unset, the path falls back to HOME plus /.config.
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(XdgLoginItem::autostartPath(),
                 home.path() + QStringLiteral("/.config/autostart/brindlewave.desktop"));
    }

    // At launch an enabled entry follows the binary that runs; a switched-off one stays as it is.
    void entryFollowsTheRunningBinary_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=Brindlewave\n";
        const QByteArray tail = "Icon=brindlewave\nX-GNOME-Autostart-Delay=5\n";
        QTest::newRow("from the build folder") << head + "Exec=/home/u/src/build/release/brindlewave\n" + tail
                                               << head + "Exec=\"/opt/My Apps/bin/brindlewave\"\n" + tail;
        QTest::newRow("already this binary") << head + "Exec=\"/opt/My Apps/bin/brindlewave\"\n" + tail
                                             << head + "Exec=\"/opt/My Apps/bin/brindlewave\"\n" + tail;
        QTest::newRow("switched off by the desktop") << head + "Exec=/old/brindlewave\nHidden=true\n"
                                                     << head + "Exec=/old/brindlewave\nHidden=true\n";
        // A null array writes no file and expects none afterwards, so followExecutable must
        // succeed without creating an entry.
        QTest::newRow("no entry") << QByteArray() << QByteArray();
    }
    void entryFollowsTheRunningBinary() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir home;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        auto restore = qScopeGuard([&] {
            oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        const QString file = XdgLoginItem::autostartPath();
        if (!before.isNull()) StoreFiles::write(file, before);

        XdgLoginItem item(QStringLiteral("/opt/My Apps/bin/brindlewave"));
        // Expected: an entry without Hidden gets its Exec line replaced by the quoted running
        // path, with every other line kept in its order; a Hidden entry or a missing one is left
        // untouched.
        QVERIFY(item.followExecutable());
        if (after.isNull())
            QVERIFY(!QFileInfo::exists(file));
        else
            QCOMPARE(StoreFiles::read(file), after);
    }
};

QTEST_GUILESS_MAIN(TestXdgLoginItem)
#include "tst_xdgloginitem.moc"
