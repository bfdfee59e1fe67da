#include "localsetup/LocalSpeechProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The profile's scripts run by a real interpreter against stand-in modules
// (faster_whisper, numpy, soundfile), in a temporary folder of their own.
class TestLocalSpeechProfile : public QObject {
    Q_OBJECT
    static constexpr auto python = "/usr/bin/python3";

    struct Run {
        QByteArray output; // standard output and error
        // Entry names, hidden ones included, left in the script's temporary folder once it has
        // exited; empty means the script removed what it made there.
        QStringList leftInTemp;
        QByteArray seen; // what the stand-in engine noted
    };

    // `model` is the body of the stand-in WhisperModel.transcribe.
    Run run(const QString& script, const QStringList& arguments, const QByteArray& model,
            bool withEngine = true) {
        // Both folders are deleted when run returns, so every call starts fresh; the "seen" file
        // sits with the modules so it never shows up in leftInTemp.
        QTemporaryDir modules, temp;
        const QString seen = modules.filePath(QStringLiteral("seen"));
        // zeros returns a plain list, enough for a script that builds a run of silent samples.
        write(modules.filePath(QStringLiteral("numpy.py")), "float32 = 'float32'\n"
                                                            "def zeros(n, dtype):\n"
                                                            "    return [0.0] * n\n");
        write(modules.filePath(QStringLiteral("soundfile.py")),
              "def write(path, samples, rate):\n"
              "    with open(path, 'wb') as f:\n"
              "        f.write(b'RIFF' + bytes(len(samples)))\n");
        // Without the engine module, importing faster_whisper fails, which the "engine missing"
        // probe row depends on. The body given as `model` becomes the body of transcribe, so each
        // one must indent its lines by eight spaces.
        if (withEngine)
            write(modules.filePath(QStringLiteral("faster_whisper.py")),
                  "import os\n"
                  "SEEN = " +
                      ("'" + seen.toUtf8() + "'") +
                      "\n"
                      "def note(text):\n"
                      "    with open(SEEN, 'a') as f:\n"
                      "        f.write(text + '\\n')\n"
                      "class Segment:\n"
                      "    def __init__(self, text): self.text = text\n"
                      "class WhisperModel:\n"
                      "    def __init__(self, name, device, compute_type):\n"
                      "        note('model %s %s %s' % (name, device, compute_type))\n"
                      "    def transcribe(self, path, language):\n" +
                      model + "\n");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), modules.path());
        // TMPDIR sends files made through Python's tempfile module into `temp`, where leftInTemp
        // can see them.
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        process.setProcessEnvironment(env);
        // Merged channels put tracebacks into `output`, which the "engine fails" row searches for
        // the OSError text.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(temp.path());
        process.start(QString::fromLatin1(python), QStringList{QStringLiteral("-c"), script} + arguments);
        process.waitForFinished(60000);
        // When the engine never noted anything the file does not exist, the open fails and readAll
        // yields an empty `seen`.
        QFile noted(seen);
        noted.open(QIODevice::ReadOnly);
        return {process.readAll(),
                QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                noted.readAll()};
    }
    static void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }

  private slots:
    void init() {
        // init runs before every test function, so each one is skipped on its own when the
        // interpreter is missing.
        if (!QFileInfo(QString::fromLatin1(python)).isExecutable()) QSKIP("needs /usr/bin/python3");
    }

    // The model script transcribes its second of silence and removes its WAV,
    // also when the engine fails.
    void modelScriptRemovesItsWav_data() {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<bool>("ok");
        QTest::newRow("model loads")
            << QByteArray("        note('wav %s %d' % (os.path.splitext(path)[1], os.path.exists(path)))\n"
                          "        note('language %s' % language)\n"
                          "        return iter([]), None")
            << true;
        QTest::newRow("engine fails")
            << QByteArray("        note('wav %s %d' % (os.path.splitext(path)[1], os.path.exists(path)))\n"
                          "        raise OSError('no network')")
            << false;
    }
    // The model line must come first and the WAV must still exist, with a .wav suffix, when
    // transcribe runs; leftInTemp must be empty in both rows, so the WAV goes even when transcribe
    // raises.
    void modelScriptRemovesItsWav() {
        QFETCH(QByteArray, model);
        QFETCH(bool, ok);
        const Run r = run(LocalSpeechProfile::modelDownloadScript(), {}, model);
        QCOMPARE(r.output.contains("MODEL_OK"), ok);
        if (!ok) QVERIFY2(r.output.contains("OSError: no network"), r.output.constData());
        QVERIFY2(r.seen.startsWith("model large-v3-turbo auto auto\nwav .wav 1\n"), r.seen.constData());
        if (ok) QVERIFY(r.seen.endsWith("language en\n"));
        QCOMPARE(r.leftInTemp, QStringList{});
    }

    void transcribeScriptPrintsTheSegmentsJoined_data() {
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QByteArray>("seen");
        QTest::newRow("detected") << std::optional<QString>() << QByteArray("None");
        QTest::newRow("given") << std::optional<QString>(QStringLiteral("de")) << QByteArray("de");
    }
    void transcribeScriptPrintsTheSegmentsJoined() {
        QFETCH(std::optional<QString>, language);
        QFETCH(QByteArray, seen);
        const Run r = run(LocalSpeechProfile::transcribeScript(language), {QStringLiteral("/audio/talk.mp3")},
                          "        note('%s %s' % (path, language))\n"
                          "        return iter([Segment(' Guten Tag,'), Segment(' Welt. \\u00e9')]), None");
        QCOMPARE(r.output, QByteArray(" Guten Tag, Welt. \xc3\xa9\n"));
        QCOMPARE(r.seen, "model large-v3-turbo auto auto\n/audio/talk.mp3 " + seen + "\n");
    }

    void importProbe_data() {
        QTest::addColumn<bool>("withEngine");
        QTest::newRow("engine importable") << true;
        QTest::newRow("engine missing") << false;
    }
    void importProbe() {
        QFETCH(bool, withEngine);
        // transcribe is never called by the probe, so its body is only "pass"; probeSucceeded
        // judges from the printed output alone.
        const Run r = run(LocalSpeechProfile::importProbe(), {}, "        pass", withEngine);
        QCOMPARE(LocalSpeechProfile::probeSucceeded(QString::fromUtf8(r.output)), withEngine);
    }
};

QTEST_MAIN(TestLocalSpeechProfile)
#include "tst_localspeechprofile.moc"
