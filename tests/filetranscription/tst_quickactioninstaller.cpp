/*
 * Tests the installer of two file-manager actions. It writes two bash scripts and two service-menu
 * desktop entries under the XDG data folder, stores a version setting, and on later launches
 * rewrites the files or leaves them by that setting. Each test gets a fresh temporary
 * XDG_DATA_HOME and an empty debug.log from init, so the paths the installer computes and the log
 * lines it writes belong to that test alone. Tests call installIfNeeded, then inspect the files,
 * the stored version and the log, or run a script under bash against a fake xdg-open and decode
 * the URLs it was given.
 */
#include "FakePlatform.h"
#include "FakeProgram.h"
#include "core/AppSettings.h"
#include "filetranscription/QuickActionInstaller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace QA = QuickActionInstaller;

// The two file-manager actions: what is written when, and what the scripts
// open for the files they are given.
class TestQuickActionInstaller : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // A new temporary folder per test, named by XDG_DATA_HOME; replacing it in init deletes the
    // previous test's folder and everything the installer wrote there.
    std::unique_ptr<QTemporaryDir> data;

    QString script(const QString& name) const { return QA::scriptsDir() + '/' + name; }
    QString menu(const QString& host) const {
        // The host word, "transcribe" or "transcribe-summarize", is the same word the scripts put
        // as the host of the URL they open.
        return QA::serviceMenusDir() + QStringLiteral("/brindlewave-") + host + QStringLiteral(".desktop");
    }
    // The four files one install writes: both scripts, then both menu entries.
    QStringList allFiles() const {
        return {script(QA::transcribeName), script(QA::transcribeSummarizeName),
                menu(QStringLiteral("transcribe")), menu(QStringLiteral("transcribe-summarize"))};
    }
    static QString read(const QString& path) {
        QFile f(path);
        // A missing or unreadable file reads as an empty string, so it compares unequal to any
        // script text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static void write(const QString& path, const QByteArray& content) {
        QFile f(path);
        // On a failed open, QVERIFY records the failure and returns from this helper only; the
        // calling test carries on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // An invalid QVariant means "no stored version": the key is removed through a QSettings opened
    // with both names "Brindlewave". Any valid value is written through AppSettings, where
    // installIfNeeded reads it.
    void setStoredVersion(const QVariant& v) {
        if (v.isValid())
            AppSettings::shared().setValue(QStringLiteral("quickActionVersion"), v);
        else
            QSettings(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"))
                .remove(QStringLiteral("quickActionVersion"));
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        data = std::make_unique<QTemporaryDir>();
        // Set before any installer call, so scriptsDir and serviceMenusDir resolve inside this
        // test's own folder.
        qputenv("XDG_DATA_HOME", data->path().toUtf8());
        // The log is cleared so that readLog shows only what this test's calls wrote.
        QFile::remove(fake->locations->appSupportDir() + QStringLiteral("/debug.log"));
    }

    void firstLaunchWritesBothActions() {
        setStoredVersion({});
        QA::installIfNeeded();
        for (const QString& f : allFiles()) {
            QVERIFY2(QFile::exists(f), qPrintable(f));
            // All four files must be owner-executable, the menu entries as well as the scripts.
            QVERIFY(QFileInfo(f).permissions() & QFileDevice::ExeOwner);
        }
        QCOMPARE(read(script(QA::transcribeName)), QA::transcribeScript());
        QCOMPARE(read(script(QA::transcribeSummarizeName)), QA::transcribeSummarizeScript());
        QVERIFY(read(menu(QStringLiteral("transcribe-summarize")))
                    .contains(QStringLiteral("\nName=Brindlewave — Transcribe & Summarize\n")));
        QCOMPARE(AppSettings::shared().value(QStringLiteral("quickActionVersion")).toString(),
                 QStringLiteral("2"));
        QVERIFY(fake->readLog().contains(QStringLiteral("Quick Actions installed to ")));
    }

    void versionRule_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("rewritten");
        // The stored value that is present before the second install; "2" is the version a first
        // install writes, so only that row leaves the user's edits alone.
        QTest::newRow("same version: left alone") << QVariant(QStringLiteral("2")) << false;
        QTest::newRow("older version: rewritten") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("no version: rewritten") << QVariant() << true;
    }
    void versionRule() {
        QFETCH(QVariant, stored);
        QFETCH(bool, rewritten);
        setStoredVersion({});
        QA::installIfNeeded();
        // Every file is overwritten as a user might edit it, and the log is cleared so that the
        // check at the end sees only the second call's line.
        for (const QString& f : allFiles())
            write(f, "changed by the user");
        QFile::remove(fake->locations->appSupportDir() + QStringLiteral("/debug.log"));
        setStoredVersion(stored);
        QA::installIfNeeded();
        // A file keeps the user's text exactly when the row says it is not rewritten.
        for (const QString& f : allFiles())
            QCOMPARE(read(f) == QStringLiteral("changed by the user"), !rewritten);
        QCOMPARE(AppSettings::shared().value(QStringLiteral("quickActionVersion")).toString(),
                 QStringLiteral("2"));
        QVERIFY(fake->readLog().contains(QStringLiteral("Quick Actions installed to "))); // logged either way
    }

    // With the version already current, a missing action is written again while the other, edited
    // one keeps the user's text.
    void aDeletedActionComesBackAlone() {
        setStoredVersion({});
        QA::installIfNeeded();
        write(script(QA::transcribeSummarizeName), "changed by the user");
        QFile::remove(script(QA::transcribeName));
        QA::installIfNeeded();
        QCOMPARE(read(script(QA::transcribeName)), QA::transcribeScript());
        QCOMPARE(read(script(QA::transcribeSummarizeName)), QStringLiteral("changed by the user"));
    }

    void scriptsOpenOneUrlPerFile_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("encoded");
        // The encoded column is the file name as it must appear in the URL: a space becomes %20, ü
        // becomes %C3%BC, and in the third row "%" becomes %25 (so "50%25" turns into "50%2525"),
        // "&" becomes %26 and "+" becomes %2B.
        QTest::newRow("blank") << QStringList{"My Talk.m4a"} << QStringList{"My%20Talk.m4a"};
        QTest::newRow("non-ASCII letters") << QStringList{"Grüße.mp3"} << QStringList{"Gr%C3%BC%C3%9Fe.mp3"};
        QTest::newRow("percent, ampersand, plus")
            << QStringList{"50%25 & more+1.wav"} << QStringList{"50%2525%20%26%20more%2B1.wav"};
        QTest::newRow("three files in order")
            << QStringList{"a.m4a", "b.m4a", "c d.m4a"} << QStringList{"a.m4a", "b.m4a", "c%20d.m4a"};
    }
    // Runs each script under bash with the files as arguments and a fake xdg-open first on PATH,
    // then checks one opener call per file per script, in order.
    void scriptsOpenOneUrlPerFile() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, encoded);
        FakeProgram opener(QStringLiteral("xdg-open"));
        QTemporaryDir folder;
        QStringList args;
        for (const QString& n : names) {
            write(folder.filePath(n), "x");
            args << folder.filePath(n);
        }
        args[0] = names[0]; // the file manager may pass a name relative to its folder
        for (const QString& host : {QStringLiteral("transcribe"), QStringLiteral("transcribe-summarize")}) {
            QTemporaryDir scripts;
            write(scripts.filePath(QStringLiteral("action")), QA::script(host).toUtf8());
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The fake opener's folder comes before /usr/bin:/bin, so the script's xdg-open is the
            // recording FakeProgram and the usual tools are still found.
            env.insert(QStringLiteral("PATH"), opener.dir() + QStringLiteral(":/usr/bin:/bin"));
            p.setProcessEnvironment(env);
            // The first argument is a bare name relative to this folder, yet the expected URL
            // carries the full path, so the script must resolve it from its working directory.
            p.setWorkingDirectory(folder.path());
            p.start(QStringLiteral("/bin/bash"),
                    QStringList{scripts.filePath(QStringLiteral("action"))} + args);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
        }
        const auto calls = opener.calls();
        // The first names.size() calls come from "transcribe" and the rest from
        // "transcribe-summarize", because the loop above runs the scripts in that order.
        QCOMPARE(calls.size(), 2 * names.size());
        for (int i = 0; i < calls.size(); ++i) {
            const QString host =
                i < names.size() ? QStringLiteral("transcribe") : QStringLiteral("transcribe-summarize");
            const int k = i % names.size();
            const QString expected =
                QStringLiteral("brindlewave://%1?path=%2%3")
                    .arg(host, QString::fromUtf8(QUrl::toPercentEncoding(folder.path(), "/")),
                         '/' + encoded[k]);
            QCOMPARE(calls[i], QStringList{expected});
            // What the URL handler reads back is the path itself, decoded once.
            const QUrl url(calls[i].first());
            QCOMPARE(url.host(), host);
            QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded),
                     folder.filePath(names[k]));
        }
    }

    // The path holds a space, $, ", % and a backslash. Inside the quoted Exec argument, $ and "
    // each get a backslash, which the desktop-entry string escape doubles again, so they appear
    // after two backslashes. A backslash becomes four, % is doubled, and %F passes the selected
    // files.
    void serviceMenuRunsTheScriptWithQuotedPath() {
        const QString entry = QA::serviceMenu(QA::transcribeName, QStringLiteral("/d/a b/$x\"y%z\\w"));
        QVERIFY(entry.contains(QStringLiteral("\nExec=/bin/bash \"/d/a b/\\\\$x\\\\\"y%%z\\\\\\\\w\" %F\n")));
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\nType=Service\n")));
    }
};

QTEST_GUILESS_MAIN(TestQuickActionInstaller)
#include "tst_quickactioninstaller.moc"
