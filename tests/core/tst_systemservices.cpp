/*
 * Checks the permission, sound, login-item and desktop-entry helpers against a FakePlatform whose
 * fields set the system state the helpers read and record what was asked of it. A mic request
 * answers at once when the status is already decided, and later, on the main thread, when the
 * system must ask; each case also checks that the answer comes exactly once. Sounds and settings
 * panes are compared as recorded lists, the login item by its log lines, and Exec quoting by exact
 * strings.
 */
#include "FakePlatform.h"
#include "base/DesktopExec.h"
#include "core/LoginItemManager.h"
#include "core/PermissionManager.h"
#include "core/SoundFeedback.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <thread>

using MicStatus = Permissions::MicStatus;
// Lets MicStatus serve as a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(MicStatus)

class TestSystemServices : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() { fake.reset(); }

    void answeredMicRequestCompletesAtOnce_data() {
        QTest::addColumn<MicStatus>("status");
        QTest::addColumn<bool>("granted");
        QTest::newRow("authorized") << MicStatus::Authorized << true;
        QTest::newRow("denied") << MicStatus::Denied << false;
        QTest::newRow("restricted") << MicStatus::Restricted << false;
    }
    void answeredMicRequestCompletesAtOnce() {
        QFETCH(MicStatus, status);
        QFETCH(bool, granted);
        fake->permissions->mic = status;
        QCOMPARE(PermissionManager::micPermissionGranted(), granted);
        QList<bool> answers;
        PermissionManager::requestMicPermission([&](bool g) { answers.append(g); });
        // The callback has already run when requestMicPermission returns, since the status is
        // decided.
        QCOMPARE(answers, QList<bool>{granted}); // before it returned, without asking
        // No request is left waiting for the system.
        QVERIFY(fake->permissions->pendingAnswers.isEmpty());
        // A further pass of events does not deliver a second answer.
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), 1);
    }

    void undeterminedMicRequestCompletesLaterOnTheMainThread() {
        fake->permissions->mic = MicStatus::NotDetermined;
        QVERIFY(!PermissionManager::micPermissionGranted());
        QList<bool> answers;
        QThread* calledOn = nullptr;
        PermissionManager::requestMicPermission([&](bool g) {
            answers.append(g);
            calledOn = QThread::currentThread();
        });
        QVERIFY(answers.isEmpty());
        // The undetermined status makes the request ask the system, which the fake records as one
        // pending answer callback.
        QCOMPARE(fake->permissions->pendingAnswers.size(), 1);

        // The system answers on a thread of its own.
        std::thread([answer = fake->permissions->pendingAnswers.takeFirst()] { answer(true); }).join();
        QVERIFY(answers.isEmpty()); // not on the answering thread
        // QTRY_COMPARE runs the event loop until the queued answer arrives.
        QTRY_COMPARE(answers, QList<bool>{true});
        // The callback runs on the application's main thread, not on the thread that answered.
        QCOMPARE(calledOn, QCoreApplication::instance()->thread());
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), 1);
    }

    void accessibilityAndPanes() {
        fake->permissions->trusted = false;
        QVERIFY(!PermissionManager::accessibilityGranted());
        fake->permissions->trusted = true;
        QVERIFY(PermissionManager::accessibilityGranted());
        PermissionManager::openMicSettings();
        PermissionManager::openAccessibilitySettings();
        // Each open call records one pane, in call order.
        QCOMPARE(fake->workspace->panes,
                 (QList<Workspace::SettingsPane>{Workspace::SettingsPane::Microphone,
                                                 Workspace::SettingsPane::Accessibility}));
    }

    void soundNames() {
        SoundFeedback::recordStart();
        SoundFeedback::recordStop();
        SoundFeedback::done();
        SoundFeedback::error();
        // Each feedback call plays one named system sound, in call order.
        QCOMPARE(fake->sounds->played, (QStringList{"Tink", "Pop", "Glass", "Basso"}));
    }

    void loginItemOutcomeIsLogged() {
        LoginItemManager::setEnabled(true);
        QVERIFY(LoginItemManager::isEnabled());
        LoginItemManager::setEnabled(false);
        QVERIFY(!LoginItemManager::isEnabled());
        fake->loginItem->failWith = QStringLiteral("refused");
        LoginItemManager::setEnabled(true);
        // A failed registration leaves the item disabled.
        QVERIFY(!LoginItemManager::isEnabled());
        const QStringList lines = fake->readLog().split(u'\n', Qt::SkipEmptyParts);
        // Exactly one line per setEnabled call, the error included; each ends with its text after
        // a bracketed prefix.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral("] Login item registered")));
        QVERIFY(lines[1].endsWith(QStringLiteral("] Login item unregistered")));
        QVERIFY(lines[2].endsWith(QStringLiteral("] Login item error: refused")));
    }

    void execQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec"); // as written in the file
        QTest::newRow("plain") << "/usr/bin/brindlewave"
                               << "/usr/bin/brindlewave";
        // Desktop Entry Exec rules: a path with a space is double-quoted.
        QTest::newRow("space") << "/opt/My Apps/bw"
                               << "\"/opt/My Apps/bw\"";
        // Inside the quotes a double quote, dollar, backtick or backslash gets a backslash, and
        // each backslash is doubled once more because the value is itself an escaped string; the
        // file therefore holds \\" for a quote and four backslashes for one.
        QTest::newRow("double quote") << "/opt/a\"b"
                                      << "\"/opt/a\\\\\"b\"";
        QTest::newRow("dollar and backtick") << "/opt/$x`y"
                                             << "\"/opt/\\\\$x\\\\`y\"";
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "\"/opt/a\\\\\\\\b\"";
        // A percent sign is doubled, since % starts a field code, and on its own needs no quotes.
        QTest::newRow("percent") << "/opt/100%"
                                 << "/opt/100%%";
        // A single quote only calls for the quotes and is not escaped.
        QTest::newRow("single quote") << "/opt/it's"
                                      << "\"/opt/it's\"";
        // A raw line break would end the Exec line and start a key of its own.
        QTest::newRow("line break") << "/opt/a\nHidden=true"
                                    << "\"/opt/a\\nHidden=true\"";
    }
    void execQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(DesktopExec::quoteArgument(path), exec);
    }
};

QTEST_GUILESS_MAIN(TestSystemServices)
#include "tst_systemservices.moc"
