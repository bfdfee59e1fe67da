#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "ModuleProbe.h"
#include "TaskRunner.h"
#include "base/Http.h"
#include "base/PeerRequests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const char* const layoutVariable = "BRINDLEWAVE_TEST_NETWORK_MODULE_LAYOUT";

HttpRequest requestFor(const QString& url) {
    return {QUrl(url), {}};
}

} // namespace

// The network stack comes with the network module, loaded at the first
// request or warm-up. (This test links Qt Network itself for its server.)
class TestNetworkModule : public QObject {
    Q_OBJECT
    FakePlatform fake;

  private slots:
    // The warm-up loads the module off the main thread, then opens the
    // connection that the next request there takes.
    void warmUpLoadsTheModuleAndOpensTheConnection() {
        QVERIFY2(!ModuleProbe::isMapped("/modules/libnetwork.so"),
                 "the network module is loaded before any request");
        LocalHttpServer server;
        server.enqueue({200, "warm"});
        PeerRequests::warmUp(QUrl(server.url()));
        QTRY_COMPARE(server.connectionCount(), 1);
        QVERIFY(ModuleProbe::isMapped("/modules/libnetwork.so"));
        QCOMPARE(server.requests().size(), 0);

        const auto out = runTask(Http::send(requestFor(server.url() + QStringLiteral("/x")), "GET", {},
                                            HttpTimeouts(5s, 0ms), 1 << 20));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->body, QByteArray("warm"));
        QCOMPARE(server.connectionCount(), 1);
    }

    // A copy of this test in a folder of its own finds the module only where
    // an installed copy keeps it, and refuses a module it cannot take before
    // mapping it.
    void moduleLayouts_data() { ModuleProbe::addLayoutRows(); }
    void moduleLayouts() {
        ModuleProbe::checkLayout(layoutVariable, QStringLiteral("network"),
                                 qobject_interface_iid<HttpTransportModule*>());
    }
};

// Run by moduleLayouts in the copy: with a module it refuses, every request
// ends in the same NetworkError, the reason logged once, nothing sent.
class TestNetworkModuleLayout : public QObject {
    Q_OBJECT
    FakePlatform fake;

  private slots:
    void requests() {
        LocalHttpServer server;
        if (!ModuleProbe::refused(qEnvironmentVariable(layoutVariable))) {
            server.enqueue({200, "found"});
            const auto out =
                runTask(Http::send(requestFor(server.url()), "GET", {}, HttpTimeouts(5s, 0ms), 1 << 20));
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(out.value->body, QByteArray("found"));
            QVERIFY(ModuleProbe::isMapped("/lib/brindlewave/libnetwork.so"));
            return;
        }
        PeerRequests::warmUp(QUrl(server.url()));
        const QString expected =
            QStringLiteral("Network requests are not available: the network module could not be loaded");
        for (int round = 0; round < 2; ++round) {
            const auto sent =
                runTask(Http::send(requestFor(server.url()), "POST", "{}", HttpTimeouts(5s, 0ms), 1 << 20));
            const auto err = sent.failedWith<NetworkError>();
            QVERIFY2(err, qPrintable(sent.errorText()));
            QCOMPARE(err->errorDescription(), expected);
            const auto parts = runTask(Http::sendParts(requestFor(server.url()), "POST", {"a", "b"},
                                                       HttpTimeouts(5s, 0ms), 1 << 20));
            QCOMPARE(parts.errorText(), expected);
            QCOMPARE(runTask(Http::probe(requestFor(server.url()), HttpTimeouts(5s, 0ms))).errorText(),
                     expected);
            const auto fetched = runTask(Http::download(
                requestFor(server.url()), [](QByteArrayView) { return true; }, HttpTimeouts(5s, 0ms)));
            QCOMPARE(fetched.errorText(), expected);
        }
        QTest::qWait(50);
        QCOMPARE(server.connectionCount(), 0);
        QCOMPARE(fake.readLog().count(QStringLiteral("Module network not loaded: ")), 1);
        QVERIFY(!ModuleProbe::isMapped("libnetwork.so"));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(layoutVariable)) {
        TestNetworkModuleLayout test;
        return QTest::qExec(&test, argc, argv);
    }
    TestNetworkModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkmodule.moc"
