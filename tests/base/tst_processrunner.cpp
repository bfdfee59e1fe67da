#include "FakeProgram.h"
#include "TaskRunner.h"
#include "base/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace std::chrono_literals;

class TestProcessRunner : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // A small shell script the test writes; returns its absolute path.
    QString script(const QString& name, const QByteArray& body) {
        return writeFakeProgram(dir.filePath(name), "#!/bin/sh\n" + body + "\n");
    }
    ProcessResult run(ProcessSpec spec) {
        auto out = runTask(ProcessRunner::run(std::move(spec)));
        return out.value.value_or(ProcessResult{});
    }
    // The process id a script wrote to `name`, 0 when there is none.
    qint64 pidIn(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    // Running: present and not a zombie that nobody has reaped yet.
    static bool alive(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
    }

  private slots:
    // A child blocked for good (on a FIFO, say) does not outlive the app: it
    // is killed when the application quits.
    void childrenEndWhenTheApplicationQuits() {
        ProcessSpec spec;
        spec.program = script("block", "echo $$ > \"$0.pid\"; exec sleep 600");
        spec.output = ProcessSpec::Output::Discard;
        const auto run = startTask(ProcessRunner::run(spec));
        QTRY_VERIFY(QFile::exists(spec.program + ".pid"));
        QVERIFY(!run->ended);
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
        QTRY_VERIFY(run->ended);
        QVERIFY(run->out.value->crashed);
    }

    // A child may be held to a largest file size: a write beyond it ends it.
    void fileSizeLimitStopsTheChild() {
        ProcessSpec spec;
        spec.program =
            script("fill", QByteArray("head -c 100000 /dev/zero > ") + dir.filePath("big").toUtf8());
        spec.maxFileSize = 4096;
        const ProcessResult r = run(spec);
        QVERIFY(!r.succeeded());
        QVERIFY(QFileInfo(dir.filePath("big")).size() <= 4096);
    }

    void outputChannelsAndExitStatus_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("separate") << int(ProcessSpec::Output::Separate) << QByteArray("o1\no2\n")
                                  << QByteArray("e1\n");
        QTest::newRow("merged in order")
            << int(ProcessSpec::Output::Merged) << QByteArray("o1\ne1\no2\n") << QByteArray();
        QTest::newRow("stdout only") << int(ProcessSpec::Output::StdoutOnly) << QByteArray("o1\no2\n")
                                     << QByteArray();
        QTest::newRow("discard") << int(ProcessSpec::Output::Discard) << QByteArray() << QByteArray();
    }
    void outputChannelsAndExitStatus() {
        QFETCH(int, mode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        ProcessSpec spec;
        spec.program = script("chan", "echo o1; sleep 0.05; echo e1 >&2; sleep 0.05; echo o2; exit 3");
        spec.output = ProcessSpec::Output(mode);
        const ProcessResult r = run(spec);
        QVERIFY(r.started);
        QVERIFY(!r.crashed);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 3);
        QVERIFY(!r.succeeded());
        QCOMPARE(r.standardOutput, out);
        QCOMPARE(r.standardError, err);
    }

    void argumentsReachTheChildVerbatim() {
        ProcessSpec spec;
        spec.program = script("args", "printf '[%s]\\n' \"$@\"; pwd");
        spec.arguments = {"a b", "$(touch pwned)", "*", "'", "", "line\nbreak"};
        spec.workingDirectory = dir.path();
        const ProcessResult r = run(spec);
        QVERIFY(r.succeeded());
        QCOMPARE(r.standardOutput, "[a b]\n[$(touch pwned)]\n[*]\n[']\n[]\n[line\nbreak]\n" +
                                       QDir(dir.path()).canonicalPath().toUtf8() + "\n");
        QVERIFY(!QFile::exists(dir.filePath("pwned")));
    }

    void killedBySignalIsACrash() {
        ProcessSpec spec;
        spec.program = script("crash", "echo partial; kill -9 $$");
        const ProcessResult r = run(spec);
        QVERIFY(r.started);
        QVERIFY(r.crashed);
        QVERIFY(!r.succeeded());
        QCOMPARE(r.standardOutput, QByteArray("partial\n"));
    }

    void launchFailures_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("relative name is never searched") << "sh";
        QTest::newRow("relative path") << "./bin/sh";
        QTest::newRow("missing file") << "/nonexistent/program";
        QTest::newRow("not executable") << "NOEXEC";
    }
    void launchFailures() {
        QFETCH(QString, program);
        if (program == "NOEXEC") {
            program = dir.filePath("plain");
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho hi\n");
        }
        ProcessSpec spec;
        spec.program = program;
        const ProcessResult r = run(spec);
        QVERIFY(!r.started);
        QVERIFY(!r.succeeded());
        QVERIFY(!r.error.isEmpty());
        QVERIFY(r.standardOutput.isEmpty());
    }

    void largeOutputOnBothChannelsDoesNotStall() {
        ProcessSpec spec;
        spec.program =
            script("big", "head -c 3000000 /dev/zero; head -c 4000000 /dev/zero >&2; echo done >&2");
        spec.timeLimit = 60s;
        const ProcessResult r = run(spec);
        QVERIFY(r.succeeded());
        QCOMPARE(r.standardOutput.size(), 3000000);
        QCOMPARE(r.standardError.size(), 4000005);
    }

    void timeLimitTerminatesThenKills_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("obeys terminate") << QByteArray("echo started; exec sleep 30");
        QTest::newRow("ignores terminate")
            << QByteArray("trap '' TERM; echo started; while :; do sleep 0.05; done");
    }
    void timeLimitTerminatesThenKills() {
        QFETCH(QByteArray, body);
        ProcessSpec spec;
        spec.program = script("slow", body);
        // Long enough for a busy machine to start the shell and run its first
        // lines: what it wrote before the stop is what is checked.
        spec.timeLimit = 3s;
        spec.killGrace = 300ms;
        const ProcessResult r = run(spec);
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        QVERIFY(!r.succeeded());
        QCOMPARE(r.standardOutput, QByteArray("started\n")); // what it wrote before the stop is kept
    }

    // The child's own children share its output pipe. One left running when
    // the child ends does not keep the run waiting; one running at the time
    // limit is stopped with the child.
    void childrenOfTheChild_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("timedOut");
        QTest::newRow("child ends, its child keeps the pipe")
            << QByteArray("sleep 60 & echo $! > grandchild; echo started") << false;
        QTest::newRow("child outlives the limit with its child")
            << QByteArray("sleep 60 & echo $! > grandchild; echo started; wait") << true;
    }
    void childrenOfTheChild() {
        QFETCH(QByteArray, body);
        QFETCH(bool, timedOut);
        ProcessSpec spec;
        spec.program = script("parent", body);
        spec.workingDirectory = dir.path();
        spec.output = ProcessSpec::Output::Merged;
        // Waiting for the pipe to close would run into this limit; the one
        // that is reached leaves a busy machine time to run the script's lines.
        spec.timeLimit = timedOut ? 3s : 20s;
        spec.killGrace = 300ms;
        const ProcessResult r = run(spec);
        const qint64 grandchild = pidIn(QStringLiteral("grandchild"));
        QVERIFY(grandchild > 0);
        QCOMPARE(r.timedOut, timedOut);
        QCOMPARE(r.standardOutput, QByteArray("started\n"));
        if (timedOut) QTRY_VERIFY(!alive(grandchild));
        if (alive(grandchild)) ::kill(static_cast<pid_t>(grandchild), SIGKILL);
    }
};

QTEST_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
