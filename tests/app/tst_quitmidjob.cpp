#include "AppHome.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <unistd.h>

// The real app ended while a file job's folder holds the user's audio (ffmpeg
// still compressing it, or the job failed after it and keeps its folder), then
// launched again: the launch removes what the earlier run left (also a
// dictation's recording), and only that.
// The apps run without a display and without a keychain, so the job has no
// Groq key and goes no further than the compression; their temporary folder is
// the test's own.
class TestQuitMidJob : public QObject {
    Q_OBJECT

    // Half a second of silence, which the real ffmpeg compresses into the job's folder.
    static bool writeWav(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        const quint32 rate = 16000, samples = rate / 2, dataBytes = samples * 2;
        QDataStream out(&f);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        out << quint32(36 + dataBytes);
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2)
            << quint16(16);
        out.writeRawData("data", 4);
        out << dataBytes;
        out.writeRawData(QByteArray(int(dataBytes), '\0').constData(), int(dataBytes));
        return out.status() == QDataStream::Ok;
    }
    static QProcessEnvironment environment(const AppHome& home, const QString& tmp) {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }
    static QString link(const QString& path) {
        return QStringLiteral("brindlewave://transcribe?path=") +
               QString::fromLatin1(QUrl::toPercentEncoding(path));
    }
    // The folder in `tmp` that holds compressed audio, other than `besides`.
    static QString jobFolder(const QString& tmp, const QString& besides = QString()) {
        for (const QFileInfo& f : QDir(tmp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (f.filePath() != besides && !f.isSymLink() &&
                QFileInfo::exists(f.filePath() + QStringLiteral("/compressed.mp3")))
                return f.filePath();
        return QString();
    }
    // Starts the app with a job for `source`; the job's folder once it holds the audio.
    static QString startJob(QProcess& app, const QProcessEnvironment& env, const QString& source,
                            const QString& besides = QString()) {
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), {link(source)});
        QString folder;
        (void)QTest::qWaitFor(
            [&] {
                folder = jobFolder(env.value(QStringLiteral("TMPDIR")), besides);
                return !folder.isEmpty() || app.state() == QProcess::NotRunning;
            },
            120000);
        return folder;
    }
    static bool write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

  private slots:
    void launchRemovesWhatTheEarlierRunLeft_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("quit") << false;  // SIGTERM: the app ends as its Quit does
        QTest::newRow("killed") << true; // SIGKILL: a crash, a session torn down
    }
    void launchRemovesWhatTheEarlierRunLeft() {
        QFETCH(bool, killed);
        QTemporaryDir tmp, outside;
        AppHome home, otherHome;
        const QProcessEnvironment env = environment(home, tmp.path());
        QVERIFY(writeWav(home.filePath(QStringLiteral("talk.wav"))));
        QVERIFY(writeWav(otherHome.filePath(QStringLiteral("other.wav"))));
        QProcess app, other;
        const auto end = qScopeGuard([&] {
            AppHome::end(app);
            AppHome::end(other);
        });

        // Another instance of the app (a session of its own) runs on with its
        // job's folder in the same temporary folder.
        const QString othersJob = startJob(other, environment(otherHome, tmp.path()),
                                           otherHome.filePath(QStringLiteral("other.wav")));
        QVERIFY2(!othersJob.isEmpty(), qPrintable(otherHome.log()));
        const QString job = startJob(app, env, home.filePath(QStringLiteral("talk.wav")), othersJob);
        QVERIFY2(!job.isEmpty(), qPrintable(home.log()));
        QVERIFY(QFileInfo::exists(othersJob + QStringLiteral("/compressed.mp3")));
        if (killed)
            app.kill();
        else
            app.terminate();
        QVERIFY(app.waitForFinished(60000));
        QVERIFY(QFileInfo::exists(job + QStringLiteral("/compressed.mp3"))); // what the end left

        // Beside it: an earlier run's unpacked document, and what is no job
        // folder of this user's app: a link to a folder elsewhere under a job
        // folder's name, a folder of another user, folders of other names (one
        // that begins like a job folder's too).
        const QString document = tmp.filePath(QStringLiteral("brindlewave-docx-AbqrCd/word/document.xml"));
        QVERIFY(write(document, "<w:document>the user's words</w:document>"));
        const QString kept = outside.filePath(QStringLiteral("keep.txt"));
        QVERIFY(write(kept, "not the app's"));
        QVERIFY(QFile::link(outside.path(), tmp.filePath(QStringLiteral("brindlewave-media-link"))));
        const QStringList otherNames{QStringLiteral("brindlewave-notes"), QStringLiteral("brindlewave-1000"),
                                     QStringLiteral("brindlewave-docx-my-keep")};
        QStringList staying = otherNames;
        staying << QStringLiteral("brindlewave-media-link") << QFileInfo(othersJob).fileName();
        for (const QString& name : otherNames)
            QVERIFY(write(tmp.filePath(name + QStringLiteral("/file")), "stays"));
        // A dictation's recording that a quit during its local transcription
        // left, and a file of the user's under a name like it.
        const QString recording = tmp.filePath(QStringLiteral("brindlewave_") +
                                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                               QStringLiteral(".wav"));
        QVERIFY(writeWav(recording));
        QVERIFY(write(tmp.filePath(QStringLiteral("brindlewave_notes.wav")), "stays"));
        staying << QStringLiteral("brindlewave_notes.wav");
        if (::geteuid() == 0) {
            const QString foreign = tmp.filePath(QStringLiteral("brindlewave-media-others"));
            QVERIFY(write(foreign + QStringLiteral("/compressed.mp3"), "theirs"));
            QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
            staying << QFileInfo(foreign).fileName();
            const QString theirRecording =
                tmp.filePath(QStringLiteral("brindlewave_") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            QVERIFY(write(theirRecording, "theirs"));
            QVERIFY(::chown(QFile::encodeName(theirRecording).constData(), 65534, 65534) == 0);
            staying << QFileInfo(theirRecording).fileName();
        }

        // The next launch.
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(home.log().count(QStringLiteral("] Ready!")) == 2, 120000);
        QVERIFY2(!QFileInfo::exists(job), qPrintable(job));
        QVERIFY(!QFileInfo::exists(QFileInfo(document).path()));
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("brindlewave-docx-AbqrCd"))));
        QVERIFY(!QFileInfo::exists(recording));
        QStringList left =
            QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        left.sort();
        staying.sort();
        QCOMPARE(left, staying);
        QVERIFY(QFileInfo::exists(othersJob + QStringLiteral("/compressed.mp3")));
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(home.log().contains(
            QStringLiteral("FileTranscription: removed 2 job folders left by an earlier run")));
        QVERIFY(home.log().contains(
            QStringLiteral("LocalTranscription: removed 1 recording left by an earlier run")));
    }
};

QTEST_GUILESS_MAIN(TestQuitMidJob)
#include "tst_quitmidjob.moc"
