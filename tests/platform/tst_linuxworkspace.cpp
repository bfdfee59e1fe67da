#include "core/AppState.h"
#include "platform/linux/LinuxWorkspace.h"

#include <QSet>
#include <QTest>

class TestLinuxWorkspace : public QObject {
    Q_OBJECT
  private slots:
    void bundleIdTranslation_data() {
        QTest::addColumn<QString>("linuxId");
        QTest::addColumn<QString>("bundleId");
        const auto row = [](const char* name, const char* in, const char* out) {
            QTest::newRow(name) << QString::fromUtf8(in) << QString::fromUtf8(out);
        };
        // WM_CLASS classes as the applications set them.
        row("slack", "Slack", "com.tinyspeck.slackmacgap");
        row("telegram", "TelegramDesktop", "ru.keepcoder.Telegram");
        row("discord", "discord", "com.hnc.Discord");
        row("vscode", "Code", "com.microsoft.VSCode");
        row("intellij", "jetbrains-idea-ce", "com.jetbrains.intellij");
        row("sublime", "Sublime_text", "com.sublimetext.4");
        row("cursor", "Cursor", "com.todesktop.230313mzl4w4u92");
        row("chrome", "Google-chrome", "com.google.Chrome");
        row("writer", "libreoffice-writer", "com.microsoft.Word");
        row("impress", "libreoffice-impress", "com.microsoft.Powerpoint");
        row("thunderbird", "thunderbird", "com.apple.mail");
        row("whatsapp", "whatsapp-for-linux", "net.whatsapp.WhatsApp");
        row("notion", "Notion", "com.notion.id");
        row("linear", "Linear", "com.linear");
        row("outlook", "Prospect Mail", "com.microsoft.Outlook");
        // GTK and Flatpak application ids.
        row("zed", "dev.zed.Zed", "dev.zed.Zed");
        row("geary", "org.gnome.Geary", "com.apple.mail");
        row("flatpak slack", "com.slack.Slack", "com.tinyspeck.slackmacgap");
        row("flatpak telegram", "org.telegram.desktop", "ru.keepcoder.Telegram");
        // Anything else passes unchanged, so it finds no row of the mode table.
        row("unknown", "org.gnome.Terminal", "org.gnome.Terminal");
        row("chromium is not chrome", "Chromium", "Chromium");
        row("empty", "", "");
    }
    void bundleIdTranslation() {
        QFETCH(QString, linuxId);
        QFETCH(QString, bundleId);
        QCOMPARE(LinuxWorkspace::bundleIdFor(linuxId), bundleId);
    }

    // The workspace translates ids only for the mode table's sake: a bundle id
    // it can report that the table lacks would be a row that never matches.
    void everyReportedBundleIdHasAModeRow() {
        QSet<QString> rows;
        for (const auto& [bundleId, mode] : AppState::appAwareTable())
            rows.insert(bundleId);
        const QHash<QString, QString>& table = LinuxWorkspace::applicationIdTable();
        QVERIFY(!table.isEmpty());
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            QVERIFY2(rows.contains(it.value()), qPrintable(it.key() + QStringLiteral(" -> ") + it.value()));
            QCOMPARE(it.key(), it.key().toLower()); // looked up lower-cased
        }
    }

    void noDisplayMeansNoFrontmostApplication() {
        qunsetenv("DISPLAY");
        LinuxWorkspace w;
        QCOMPARE(w.frontmostApplicationId(), QString());
    }
};

QTEST_GUILESS_MAIN(TestLinuxWorkspace)
#include "tst_linuxworkspace.moc"
