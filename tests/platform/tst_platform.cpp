#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/Notifier.h"
#include "platform/Platform.h"
#include "platform/unavailable/UnavailableNotifier.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstring>

class TestPlatform : public QObject {
    Q_OBJECT
  private slots:
    void resetEmptiesEverySlotInstalledSoFar() {
        installUnavailablePlatform();
        QVERIFY(Platform::slot<Clock>() && Platform::slot<Locations>() && Platform::slot<Notifier>());
        Platform::reset();
        QVERIFY(!Platform::slot<Clock>());
        QVERIFY(!Platform::slot<Locations>());
        QVERIFY(!Platform::slot<Notifier>());

        auto notifier = std::make_shared<UnavailableNotifier>();
        Platform::install<Notifier>(notifier);
        QCOMPARE(&Platform::get<Notifier>(), notifier.get());
        Platform::reset();
        QCOMPARE(notifier.use_count(), 1); // the registry let go of it
    }

    // An empty slot ends the process with a message, never with a null dereference.
    void anEmptySlotEndsTheProcessLoudly() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--get-empty-slot")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(child.readAllStandardError().contains("platform service not installed"),
                 "no message on stderr");
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--get-empty-slot") == 0) {
        Platform::reset();
        return Platform::get<Clock>().now() > 0 ? 0 : 2;
    }
    QCoreApplication app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
