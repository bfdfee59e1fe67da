/*
 * Installs this build once into a temporary prefix, then checks the installed tree from several
 * sides. It checks which files are present, that the modules match the build's own, and that the
 * desktop entry is byte-equal to what DesktopEntry::contents gives for the installed binary. It
 * also checks the icon against the compiled-in resource, the metainfo text and validator output,
 * and the binary's --version answer. Every slot reads `prefix`, which initTestCase fills, and
 * `dir` keeps the prefix on disk until the test object is destroyed.
 */
#include "StoreFiles.h"
#include "platform/linux/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// cmake --install of this build into a prefix of the test's own (a space and
// a dollar sign in it, as a home folder may have): the layout the desktop
// finds, an entry that a launch of the installed binary finds current, and a
// binary that runs from there.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString prefix;

    // Output goes back with stdout and stderr merged. A failure to start or a run past 240 s is
    // killed and reported as exit code -1 with a message naming the program, and a crash also
    // gives -1, so a caller checking for 0 fails on all three.
    static QString run(const QString& program, const QStringList& args, int* exitCode,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted() || !p.waitForFinished(240000)) {
            p.kill();
            // Waiting after the kill reaps the process before the QProcess goes out of scope.
            p.waitForFinished();
            *exitCode = -1;
            return QStringLiteral("did not finish: ") + program;
        }
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAll());
    }

  private slots:
    void initTestCase() {
        // Registers the compiled resources, without which ":/icons/brindlewave.svg" in
        // iconIsTheAppsOwn cannot be opened.
        Q_INIT_RESOURCE(resources);
        QVERIFY(dir.isValid());
        prefix = dir.filePath(QStringLiteral("my apps $HOME"));
        int code = 0;
        const QString out =
            run(QStringLiteral(CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), prefix},
                &code);
        // A failed install ends the run here with cmake's output, before any slot reads the
        // prefix.
        QVERIFY2(code == 0, qPrintable(out));
    }

    // Paths are relative to the prefix, and layout only tests existence, so an empty modules
    // folder passes here; everyModuleBesideItsBinary checks its contents.
    void layout_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("binary") << "bin/brindlewave";
        QTest::newRow("menu entry and link handler") << "share/applications/brindlewave.desktop";
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/brindlewave.svg";
        QTest::newRow("metainfo") << "share/metainfo/brindlewave.metainfo.xml";
        QTest::newRow("modules folder") << "lib/brindlewave";
    }
    void layout() {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo::exists(prefix + u'/' + path), qPrintable(path));
    }

    void everyModuleBesideItsBinary() {
        const QStringList built =
            QDir(QStringLiteral(BUILD_DIR "/modules")).entryList({QStringLiteral("*.so")}, QDir::Files);
        // Without this, an empty build folder and an empty installed folder would compare equal.
        QVERIFY(!built.isEmpty());
        // entryList sorts by name by default, so the lists compare in one order, and the installed
        // list has no name filter, so any extra file there fails.
        QCOMPARE(QDir(prefix + QStringLiteral("/lib/brindlewave")).entryList(QDir::Files), built);
    }

    void entryIsTheOneALaunchWrites() {
        const QByteArray entry =
            StoreFiles::read(prefix + QStringLiteral("/share/applications/brindlewave.desktop"));
        // The installed path with its space and dollar sign must appear exactly as contents()
        // writes it.
        QCOMPARE(entry, DesktopEntry::contents(prefix + QStringLiteral("/bin/brindlewave")).toUtf8());
        QVERIFY(!entry.contains("NoDisplay"));
        // The line breaks on both sides make this match a whole line, not the start of a longer
        // value.
        QVERIFY(entry.contains("\nMimeType=x-scheme-handler/brindlewave;\n"));
    }

    void iconIsTheAppsOwn() {
        QFile shipped(QStringLiteral(":/icons/brindlewave.svg"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QCOMPARE(
            StoreFiles::read(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/brindlewave.svg")),
            shipped.readAll());
    }

    void metainfoNamesTheEntryAndValidates() {
        const QString file = prefix + QStringLiteral("/share/metainfo/brindlewave.metainfo.xml");
        const QByteArray xml = StoreFiles::read(file);
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">brindlewave.desktop</launchable>"));
        QVERIFY(xml.contains("<binary>brindlewave</binary>"));
        const QString validator = QStringLiteral("/usr/bin/appstreamcli");
        // Without the validator, only the two string checks above run.
        if (!QFileInfo(validator).isExecutable()) QSKIP("no appstreamcli here");
        int code = 0;
        const QString out =
            run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), file}, &code);
        // Errors fail; the warning that the id is no reverse domain name stays (no domain to name).
        for (const QString& line : out.split(u'\n'))
            QVERIFY2(!line.startsWith(QStringLiteral("E:")), qPrintable(out));
    }

    void installedBinaryAnswers() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY, a --version that tried to reach an X display could not pass.
        env.remove(QStringLiteral("DISPLAY"));
        int code = 0;
        const QString out =
            run(prefix + QStringLiteral("/bin/brindlewave"), {QStringLiteral("--version")}, &code, env);
        QCOMPARE(code, 0);
        // Exact match on merged output, so any warning printed on stderr also fails.
        QCOMPARE(out, QStringLiteral("Brindlewave 2.0.0\n"));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
