// The whole app on a desktop of its own: the object graph the binary starts,
// on the Linux platform layer, with a private X server (and tray host), a
// private PulseAudio server whose default source plays back what the test
// plays into the null sink "voice", and the cloud services (speech to text,
// the language model, the web search) replaced by the local HTTP server. The
// test drives it from outside as a user would: clicks, typing and key presses
// through xdotool, speech through paplay, a URL through a second launch of the
// binary. The home is fresh, so the first launch shows the setup wizard, and
// the service keys the dictations use are the ones typed into it.

#include "KeyBatch.h"
#include "LocalHttpServer.h"
#include "PrivateHome.h"
#include "PrivateServers.h"
#include "WidgetGrabs.h"
#include "app/AppWiring.h"
#include "app/BrindlewaveApp.h"
#include "base/Log.h"
#include "base/SingleInstance.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "core/HotkeyManager.h"
#include "core/PolishModeManager.h"
#include "core/StartupManager.h"
#include "core/TranscriptionHistory.h"
#include "menubar/EqualizerOverlay.h"
#include "menubar/EqualizerPanel.h"
#include "menubar/MenuBarView.h"
#include "onboarding/OnboardingView.h"
#include "platform/Endpoints.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "platform/SoundPlayer.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/unavailable/UnavailablePlatform.h"
#include "search/ElidedTextView.h"
#include "search/SearchPanel.h"
#include "search/SearchPanelManager.h"
#include "settings/ApiKeysTab.h"
#include "settings/GeneralTab.h"
#include "settings/ModesTab.h"
#include "settings/NewScenarioSheet.h"
#include "settings/SettingsView.h"
#include "ui/SecretKeyField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QtEndian>

#include <csignal>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// The sound layer as shipped, remembering what it was asked to play.
class ListeningSoundPlayer : public SoundPlayer {
  public:
    explicit ListeningSoundPlayer(std::shared_ptr<SoundPlayer> real) : real_(std::move(real)) {}
    void play(const QString& name) override {
        played << name;
        if (real_) real_->play(name);
    }
    QStringList played;

  private:
    std::shared_ptr<SoundPlayer> real_;
};

struct Wav {
    int format = 0; // 1 PCM, 3 IEEE float
    int channels = 0;
    int rate = 0;
    int bits = 0;
    QByteArray data;
    double seconds() const { return double(data.size()) / (channels * (bits / 8) * double(rate)); }
};

std::optional<Wav> parseWav(const QByteArray& bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
    Wav wav;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            wav.format = qFromLittleEndian<quint16>(bytes.constData() + body);
            wav.channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            wav.rate = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
            wav.bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            // espeak-ng writes a streaming header whose data size may be a placeholder.
            const qsizetype available = bytes.size() - body;
            wav.data =
                bytes.mid(body, std::min<qsizetype>(available, size == 0xffffffffu ? available : size));
            break;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || wav.channels <= 0 || wav.rate <= 0 || wav.bits <= 0) return std::nullopt;
    return wav;
}

// 20 ms stretches of a float mono recording louder than -40 dBFS.
int loudFrames(const Wav& wav) {
    const int frame = wav.rate / 50;
    const qsizetype count = wav.data.size() / 4;
    const auto* s = reinterpret_cast<const float*>(wav.data.constData());
    int loud = 0;
    for (qsizetype start = 0; start + frame <= count; start += frame) {
        double sum = 0;
        for (int i = 0; i < frame; ++i)
            sum += double(s[start + i]) * s[start + i];
        if (std::sqrt(sum / frame) > 0.01) ++loud;
    }
    return loud;
}

struct Part {
    QByteArray headers;
    QByteArray body;
};

// The parts of a multipart/form-data body, by their name.
QHash<QByteArray, Part> multipartParts(const LocalHttpRequest& r) {
    QHash<QByteArray, Part> parts;
    const QByteArray type = r.header("content-type");
    const qsizetype b = type.indexOf("boundary=");
    if (b < 0) return parts;
    QByteArray boundary = type.mid(b + 9).trimmed();
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = r.body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        if (r.body.mid(start, 2) == "--") break;
        const qsizetype next = r.body.indexOf("\r\n" + delimiter, start);
        if (next < 0) break;
        const QByteArray chunk = r.body.mid(start + 2, next - start - 2);
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        if (split >= 0) {
            Part p{chunk.left(split), chunk.mid(split + 4)};
            const qsizetype n = p.headers.indexOf("name=\"");
            if (n >= 0) {
                const qsizetype end = p.headers.indexOf('"', n + 6);
                parts.insert(p.headers.mid(n + 6, end - n - 6), p);
            }
        }
        at = next + 2;
    }
    return parts;
}

// The messages of debug.log lines, without their time stamps.
QStringList logMessages(const QString& path, qsizetype fromByte = 0) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(fromByte);
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        const qsizetype close = line.indexOf("] ");
        out << QString::fromUtf8(close >= 0 ? line.mid(close + 2) : line);
    }
    return out;
}

// Empty when every expected prefix is found in this order; else what is missing.
QString missingInOrder(const QStringList& lines, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& want : expected) {
        while (at < lines.size() && !lines[at].startsWith(want))
            ++at;
        if (at == lines.size())
            return QStringLiteral("\"%1\" not found in order in:\n  %2")
                .arg(want, lines.join(QStringLiteral("\n  ")));
        ++at;
    }
    return {};
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

// Runs a program to its end while the app's event loop keeps going.
int run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int ms = 20000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000)) return -1;
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, ms)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int xdotool(const QStringList& args) {
    return run(QStringLiteral("/usr/bin/xdotool"), args);
}

// The setup wizard's panel while it is on screen.
QWidget* wizardPanel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Brindlewave Setup") &&
            w->findChild<OnboardingView*>())
            return w;
    return nullptr;
}

// The widget of the wizard's current step that is on screen and matches.
template <class T> T* onStep(OnboardingView* wizard, const std::function<bool(T*)>& match) {
    for (T* w : wizard->stepView()->findChildren<T*>())
        if (w->isVisible() && match(w)) return w;
    return nullptr;
}
QPushButton* stepButton(OnboardingView* wizard, const QString& label) {
    return onStep<QPushButton>(wizard, [&](QPushButton* b) { return b->text() == label; });
}

const QString kSpoken = QStringLiteral("Hello world, this is a dictation test on the desktop.");
const QByteArray kTranscript = "  hello world this is a dictation test on the desktop \n";
const QString kRaw = QStringLiteral("hello world this is a dictation test on the desktop");
const QString kPolished = QStringLiteral("Hello world, this is a dictation test on the desktop.");

const QString kQuestion = QStringLiteral("How tall is Mount Everest?");
const QByteArray kQuestionTranscript = "how tall is mount everest & its neighbours";
const QString kSearchAnswer = QStringLiteral("Mount Everest is **8,849 m** tall [1].");

} // namespace

class TestDesktopEndToEnd : public QObject {
    Q_OBJECT
  public:
    TestDesktopEndToEnd(PrivatePulseServer& pulse, ListeningSoundPlayer& sounds, LocalHttpServer& server,
                        const QString& home, std::function<void()> restartApp)
        : pulse_(pulse), sounds_(sounds), server_(server), home_(home), restartApp_(std::move(restartApp)) {}

  private:
    PrivatePulseServer& pulse_;
    ListeningSoundPlayer& sounds_;
    LocalHttpServer& server_;
    QString home_;
    std::function<void()> restartApp_; // a quit and a new launch, as main() builds the app
    QTemporaryDir work_;
    QString speech_;
    QString question_;
    double speechSeconds_ = 0;
    QWidget* target_ = nullptr;
    QLineEdit* edit_ = nullptr;
    qsizetype logStart_ = 0;
    QElapsedTimer hold_;      // started just before the key-down
    double recordedFor_ = -1; // seconds from then until the app stopped recording

    // What the two services answer in the running journey.
    int sttStatus_ = 200;
    QByteArray sttBody_ = kTranscript;
    QString modelReply_ = kPolished;

    QString dataDir() const { return home_ + QStringLiteral("/.local/share/Brindlewave"); }
    QString logPath() const { return dataDir() + QStringLiteral("/debug.log"); }
    QStringList newLog() const { return logMessages(logPath(), logStart_); }
    AppState::Status::Kind status() const { return AppState::shared().status().kind; }

    QList<LocalHttpRequest> requestsTo(const QByteArray& path) const {
        QList<LocalHttpRequest> out;
        for (const auto& r : server_.requests())
            if (r.path == path) out << r;
        return out;
    }
    QList<LocalHttpRequest> uploads() const { return requestsTo("/openai/v1/audio/transcriptions"); }
    QList<LocalHttpRequest> modelCalls() const { return requestsTo("/v1/messages"); }
    QList<LocalHttpRequest> webSearches() const {
        QList<LocalHttpRequest> out;
        for (const auto& r : server_.requests())
            if (r.path.startsWith("/res/v1/web/search?")) out << r;
        return out;
    }

    // The clipboard as another X client reads it.
    QString clipboardFromOutside() {
        QByteArray out;
        if (run(QStringLiteral("/usr/bin/xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, &out,
                10000) != 0)
            return QStringLiteral("<xclip failed>");
        return QString::fromUtf8(out);
    }

    QString outputVolume() const {
        QString out;
        pulse_.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("test")}, &out);
        return out.trimmed();
    }

    bool overlayVisible() const {
        EqualizerPanel* panel = EqualizerOverlay::shared().panel();
        return panel && panel->isVisible();
    }

    // Plays the spoken sentence (or another recording) into the virtual microphone, to its end.
    bool speak(const QString& recording = {}) {
        QProcess* player =
            pulse_.play(recording.isEmpty() ? speech_ : recording, QStringLiteral("voice"), this);
        const bool ended = waitFor([player] { return player->state() == QProcess::NotRunning; }, 20000);
        const bool ok = ended && player->exitStatus() == QProcess::NormalExit && player->exitCode() == 0;
        player->deleteLater();
        return ok;
    }

    // Holds the hotkey (and any other keys given), speaks; the caller lets go.
    bool dictate(const QStringList& extraHeld = {}, const QString& hotkey = QStringLiteral("Control_L")) {
        for (const QString& key : extraHeld)
            xdotool({QStringLiteral("keydown"), key});
        recordedFor_ = -1;
        hold_.start();
        xdotool({QStringLiteral("keydown"), hotkey});
        if (!waitFor([this] { return status() == AppState::Status::Kind::Recording; }, 5000)) return false;
        QTest::qWait(300); // the microphone is open before the first word
        if (!speak()) return false;
        QTest::qWait(300);
        return true;
    }

    void releaseAll() {
        xdotool({QStringLiteral("keyup"), QStringLiteral("Shift_L"), QStringLiteral("Control_L")});
    }

    // The WAV of an upload, checked for format; the spoken part must be in it.
    void checkUploadedAudio(const LocalHttpRequest& upload) {
        const auto parts = multipartParts(upload);
        QVERIFY2(parts.contains("file"), upload.body.left(400).constData());
        QCOMPARE(parts.value("model").body, QByteArray("whisper-large-v3"));
        QCOMPARE(parts.value("language").body, QByteArray("de"));
        const auto wav = parseWav(parts.value("file").body);
        QVERIFY(wav);
        QCOMPARE(wav->format, 3);
        QCOMPARE(wav->channels, 1);
        QCOMPARE(wav->rate, 16000);
        QCOMPARE(wav->bits, 32);
        const double seconds = wav->seconds();
        // All of the speech, and no more than from the key-down to the end of recording.
        QVERIFY2(seconds >= speechSeconds_ && seconds <= recordedFor_ + 0.1,
                 qPrintable(QStringLiteral("recording %1 s, speech %2 s, key-down to stop %3 s")
                                .arg(seconds)
                                .arg(speechSeconds_)
                                .arg(recordedFor_)));
        QVERIFY2(loudFrames(*wav) >= int(speechSeconds_ * 50 * 0.4),
                 qPrintable(QStringLiteral("only %1 loud frames").arg(loudFrames(*wav))));
    }

    // Moves the pointer from outside (xdotool's --sync waits forever when it is there already).
    static bool pointAt(const QPoint& at) {
        if (QCursor::pos() == at) return true;
        if (xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}) != 0)
            return false;
        return waitFor([at] { return QCursor::pos() == at; }, 5000);
    }
    // A click of the pointer at the middle of a widget (or of `area` in it), from outside.
    static bool click(QWidget* w, QRect area = QRect()) {
        if (!area.isValid()) area = w->rect();
        return pointAt(w->mapToGlobal(area.center())) &&
               xdotool({QStringLiteral("click"), QStringLiteral("1")}) == 0;
    }
    static bool typeText(const QString& text) {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}) == 0;
    }
    // Turns the mouse wheel over the scroll area holding `w` until all of `w` is in view.
    static bool scrollTo(QWidget* w) {
        QScrollArea* area = nullptr;
        for (QWidget* p = w->parentWidget(); p && !area; p = p->parentWidget())
            area = qobject_cast<QScrollArea*>(p);
        if (!area) return false;
        QWidget* viewport = area->viewport();
        auto inView = [&] {
            return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
        };
        if (!pointAt(viewport->mapToGlobal(viewport->rect().center()))) return false;
        for (int turn = 0; turn < 40 && !inView(); ++turn) {
            xdotool({QStringLiteral("click"), QStringLiteral("5")});
            QTest::qWait(30);
        }
        return inView();
    }
    static bool focusFromOutside(QWidget* window) {
        // No window manager: give the window the input focus as a user's click would.
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                        QString::number(window->winId())}) == 0;
    }

    // The file is written behind the dictation: what is on its way is waited for.
    std::optional<QJsonObject> lastHistoryEntry() const {
        TranscriptionHistory::shared().flush();
        QFile f(dataDir() + QStringLiteral("/history.json"));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        const QJsonArray entries = QJsonDocument::fromJson(f.readAll()).array();
        if (entries.isEmpty()) return std::nullopt;
        return entries.first().toObject();
    }
    int historyCount() const {
        TranscriptionHistory::shared().flush();
        QFile f(dataDir() + QStringLiteral("/history.json"));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return int(QJsonDocument::fromJson(f.readAll()).array().size());
    }

    // A Word document made here: one archive with the main part.
    void writeWordDocument(const QString& docx) {
        const QString staging = work_.filePath(QStringLiteral("staging"));
        QVERIFY(QDir().mkpath(staging + QStringLiteral("/word")));
        {
            QFile types(staging + QStringLiteral("/[Content_Types].xml"));
            QVERIFY(types.open(QIODevice::WriteOnly));
            types.write(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                        R"(<Override PartName="/word/document.xml" ContentType="application/)"
                        R"(vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
            QFile doc(staging + QStringLiteral("/word/document.xml"));
            QVERIFY(doc.open(QIODevice::WriteOnly));
            doc.write(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                      R"(<w:body><w:p><w:r><w:t>Quarterly plan for the team.</w:t></w:r></w:p>)"
                      R"(<w:p><w:r><w:t>Ship the desktop build.</w:t></w:r></w:p></w:body></w:document>)");
        }
        QProcess zip;
        zip.setWorkingDirectory(staging);
        zip.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-c"), docx,
                   QStringLiteral("[Content_Types].xml"), QStringLiteral("word")});
        QVERIFY(zip.waitForFinished(20000));
        QCOMPARE(zip.exitCode(), 0);
    }
    // The environment of a later launch of the binary: this desktop, this runtime folder.
    static QProcessEnvironment launchEnvironment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
        return env;
    }

  private slots:
    void initTestCase() {
        speech_ = work_.filePath(QStringLiteral("speech.wav"));
        QCOMPARE(run(QStringLiteral("/usr/bin/espeak-ng"), {QStringLiteral("-w"), speech_, kSpoken}), 0);
        QFile f(speech_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto wav = parseWav(f.readAll());
        QVERIFY(wav);
        speechSeconds_ = wav->seconds();
        QVERIFY(speechSeconds_ > 1.0);
        question_ = work_.filePath(QStringLiteral("question.wav"));
        QCOMPARE(run(QStringLiteral("/usr/bin/espeak-ng"), {QStringLiteral("-w"), question_, kQuestion}), 0);

        server_.setHandler([this](const LocalHttpRequest& r) -> LocalHttpResponse {
            if (r.path == "/openai/v1/audio/transcriptions")
                return {sttStatus_, sttBody_, {{"Content-Type", "text/plain"}}};
            if (r.path == "/v1/messages") {
                // The search asks as a search assistant; everything else is polishing or a summary.
                const bool search = QJsonDocument::fromJson(r.body)
                                        .object()
                                        .value(QStringLiteral("system"))
                                        .toString()
                                        .startsWith(QStringLiteral("You are a search assistant."));
                const QJsonObject reply{
                    {QStringLiteral("content"),
                     QJsonArray{
                         QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                     {QStringLiteral("text"), search ? kSearchAnswer : modelReply_}}}}};
                return LocalHttpResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
            }
            if (r.path.startsWith("/res/v1/web/search?")) {
                const QString images = server_.url() + QStringLiteral("/images/");
                const QJsonObject reply{
                    {QStringLiteral("web"),
                     QJsonObject{
                         {QStringLiteral("results"),
                          QJsonArray{
                              QJsonObject{
                                  {QStringLiteral("title"), QStringLiteral("Mount Everest - Wikipedia")},
                                  {QStringLiteral("url"),
                                   QStringLiteral("https://en.wikipedia.org/wiki/Mount_Everest")},
                                  {QStringLiteral("description"),
                                   QStringLiteral("Its elevation of 8,849 m was most recently "
                                                  "established in 2020.")},
                                  {QStringLiteral("thumbnail"),
                                   QJsonObject{{QStringLiteral("src"), images + "everest.png"}}}},
                              QJsonObject{
                                  {QStringLiteral("title"), QStringLiteral("Everest facts")},
                                  {QStringLiteral("url"), QStringLiteral("https://facts.example/everest")},
                                  {QStringLiteral("description"), QStringLiteral("How tall it is.")},
                                  {QStringLiteral("thumbnail"),
                                   QJsonObject{{QStringLiteral("src"), images + "facts.png"}}}}}}}}};
                return LocalHttpResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
            }
            if (r.path.startsWith("/images/"))
                return {200,
                        WidgetGrabs::solidPng(r.path.contains("everest") ? Qt::white : Qt::darkGreen),
                        {{"Content-Type", "image/png"}}};
            return {404, "no such path"};
        });

        connect(&AppState::shared(), &AppState::statusChanged, this, [this] {
            if (status() == AppState::Status::Kind::Transcribing && recordedFor_ < 0 && hold_.isValid())
                recordedFor_ = hold_.elapsed() / 1000.0;
        });

        // A text field of the test's own, focused, where the pasted text must land.
        target_ = new QWidget;
        target_->setWindowTitle(QStringLiteral("E2E target"));
        auto* layout = new QVBoxLayout(target_);
        edit_ = new QLineEdit(target_);
        layout->addWidget(edit_);
        target_->resize(500, 80);
        target_->show();
        QVERIFY(QTest::qWaitForWindowExposed(target_));
        target_->activateWindow();
        edit_->setFocus();
        if (!waitFor([this] { return QApplication::focusWidget() == edit_; }, 2000))
            focusFromOutside(target_);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), edit_, 5000);

        // The launch sequence: one second, then ready, then (a first launch) the setup wizard.
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Ready, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(logMessages(logPath()).contains(QStringLiteral("Onboarding panel shown")),
                                 5000);
        const QString missing = missingInOrder(
            logMessages(logPath()),
            {QStringLiteral("=== STARTUP v2.0 ==="), QStringLiteral("Accessibility: true, Mic: true"),
             QStringLiteral("CGEventTap started (keyCode: 59)"), QStringLiteral("URL handler registered"),
             QStringLiteral("Ready!"), QStringLiteral("Onboarding panel shown")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void init() {
        server_.clear();
        sounds_.played.clear();
        edit_->clear();
        sttStatus_ = 200;
        sttBody_ = kTranscript;
        modelReply_ = kPolished;
        logStart_ = QFileInfo(logPath()).size();
        // The wizard takes the focus until it is finished; every later journey starts in the text field.
        // (The selection's journey comes after the file panel has taken it, and types nothing.)
        const QByteArray journey = QTest::currentTestFunction();
        if (journey != "firstLaunch_wizardSetsUpTheCloudEngines" &&
            journey != "selectionFromLaunchesAtOnce_writesEveryTranscript")
            QCOMPARE(QApplication::focusWidget(), edit_);
    }

    void cleanup() {
        releaseAll();
        if (QTest::currentTestFailed())
            qInfo().noquote() << "debug.log of this journey:\n " << newLog().join(QStringLiteral("\n  "));
        // Past the double-tap window, and the previous result no longer on show.
        QTest::qWait(450);
    }

    // First, as a new user would: the wizard, walked with the pointer and the
    // keyboard, with the two cloud engines and their keys typed in. The
    // dictations after it authenticate with those keys.
    void firstLaunch_wizardSetsUpTheCloudEngines() {
        QTRY_VERIFY_WITH_TIMEOUT(wizardPanel(), 10000);
        QWidget* panel = wizardPanel();
        auto* wizard = panel->findChild<OnboardingView*>();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(wizard->step(), 0);
        AppSettings& settings = AppSettings::shared();
        QVERIFY(!settings.hasCompletedOnboarding());

        // A step takes input once it has slid into its place.
        auto press = [&](const QString& label) {
            QTRY_VERIFY_WITH_TIMEOUT(wizard->stepView()->isVisible() && stepButton(wizard, label), 5000);
            const int before = wizard->step();
            QVERIFY(click(stepButton(wizard, label)));
            QTRY_VERIFY_WITH_TIMEOUT(wizard->step() > before, 5000);
        };
        auto typeKey = [&](const QString& key, const std::function<QString()>& stored) {
            QTRY_VERIFY_WITH_TIMEOUT(wizard->stepView()->isVisible(), 5000);
            auto* field =
                onStep<QLineEdit>(wizard, [](QLineEdit* e) { return e->echoMode() == QLineEdit::Password; });
            QVERIFY(field);
            QVERIFY(click(field));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(field), 5000);
            QVERIFY(typeText(key));
            QTRY_COMPARE_WITH_TIMEOUT(stored(), key, 10000);
            QCOMPARE(field->text(), key);
        };

        press(QStringLiteral("Let's set up"));
        press(QStringLiteral("Continue")); // permissions
        QCOMPARE(wizard->step(), 2);
        typeKey(QStringLiteral("gsk-e2e"), [&] { return settings.groqApiKey(); });
        press(QStringLiteral("Continue"));
        QCOMPARE(wizard->step(), 3);
        typeKey(QStringLiteral("sk-ant-e2e"), [&] { return settings.anthropicApiKey(); });
        press(QStringLiteral("Continue"));
        // Nothing local was chosen: the install step moves on by itself.
        QTRY_COMPARE_WITH_TIMEOUT(wizard->step(), 5, 5000);
        press(QStringLiteral("Continue")); // language, left at Deutsch
        press(QStringLiteral("Continue")); // how to dictate
        press(QStringLiteral("Continue")); // polish modes
        QCOMPARE(wizard->step(), 8);
        QTRY_VERIFY_WITH_TIMEOUT(wizard->stepView()->isVisible(), 5000);
        QVERIFY(click(stepButton(wizard, QStringLiteral("Start Using Brindlewave"))));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 5000);
        QVERIFY(settings.hasCompletedOnboarding());
        QCOMPARE(settings.sttProvider(), QStringLiteral("groq"));
        QCOMPARE(settings.polishProvider(), QStringLiteral("anthropic"));
        QCOMPARE(settings.language(), QStringLiteral("de"));

        // The keys are in the Secret Service, and nowhere in the settings file or the log.
        for (const auto& [account, key] :
             {std::pair{"groqApiKey", "gsk-e2e"}, {"anthropicApiKey", "sk-ant-e2e"}}) {
            auto kept = std::make_shared<std::optional<QString>>();
            Platform::get<Keychain>().read(
                QString::fromLatin1(account), [kept](Keychain::Result r, const QString& v) {
                    *kept = r == Keychain::Result::Ok ? v : QStringLiteral("<not kept>");
                });
            QTRY_VERIFY_WITH_TIMEOUT(kept->has_value(), 10000);
            QCOMPARE(**kept, QString::fromLatin1(key));
        }
        QFile conf(home_ + QStringLiteral("/.config/Brindlewave/Brindlewave.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QByteArray stored = conf.readAll();
        QVERIFY(stored.contains("hasCompletedOnboarding=true"));
        QVERIFY(!stored.contains("gsk-e2e") && !stored.contains("sk-ant-e2e"));
        const QString log = logMessages(logPath()).join(u'\n');
        QVERIFY(!log.contains(QStringLiteral("gsk-e2e")) && !log.contains(QStringLiteral("sk-ant-e2e")));

        // The next launch shows no wizard.
        const qsizetype relaunched = QFileInfo(logPath()).size();
        restartApp_();
        QTRY_VERIFY_WITH_TIMEOUT(logMessages(logPath(), relaunched).contains(QStringLiteral("Ready!")),
                                 10000);
        QTest::qWait(200); // the wizard would be shown right after "Ready!"
        QVERIFY2(!logMessages(logPath(), relaunched).contains(QStringLiteral("Onboarding panel shown")),
                 qPrintable(logMessages(logPath(), relaunched).join(u'\n')));
        QVERIFY(!wizardPanel());
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Ready, 10000);

        QVERIFY(focusFromOutside(target_));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), edit_, 5000);
    }

    void holdSpeakRelease_pastesPolishedText() {
        const int historyBefore = historyCount();
        const QString volumeBefore = outputVolume();
        QVERIFY(dictate());
        xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")});
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Done, 15000);

        QCOMPARE(uploads().size(), 1);
        const LocalHttpRequest upload = uploads().first();
        QCOMPARE(upload.header("authorization"), QByteArray("Bearer gsk-e2e"));
        checkUploadedAudio(upload);

        QCOMPARE(modelCalls().size(), 1);
        const QJsonObject polish = QJsonDocument::fromJson(modelCalls().first().body).object();
        QCOMPARE(modelCalls().first().header("x-api-key"), QByteArray("sk-ant-e2e"));
        const QJsonArray messages = polish.value(QStringLiteral("messages")).toArray();
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.last().toObject().value(QStringLiteral("content")).toString(), kRaw);

        QTRY_COMPARE_WITH_TIMEOUT(edit_->text(), kPolished, 5000);
        QCOMPARE(clipboardFromOutside(), kPolished);

        QTRY_COMPARE_WITH_TIMEOUT(historyCount(), historyBefore + 1, 5000);
        const auto entry = lastHistoryEntry();
        QVERIFY(entry);
        QCOMPARE(entry->value(QStringLiteral("rawText")).toString(), kRaw);
        QCOMPARE(entry->value(QStringLiteral("polishedText")).toString(), kPolished);
        QCOMPARE(entry->value(QStringLiteral("mode")).toString(), QStringLiteral("clean"));
        QCOMPARE(entry->value(QStringLiteral("wordCount")).toInt(), 10);

        QCOMPARE(outputVolume(), volumeBefore); // lowered while recording, then put back
        QCOMPARE(sounds_.played,
                 (QStringList{QStringLiteral("Tink"), QStringLiteral("Pop"), QStringLiteral("Glass")}));
        const QString missing = missingInOrder(
            newLog(),
            {QStringLiteral("DICTATION: START (hold)"), QStringLiteral("KEY DOWN"),
             QStringLiteral("startRecording"), QStringLiteral("Audio dimmed: "),
             QStringLiteral("DICTATION: STOP (hold released)"), QStringLiteral("KEY UP"),
             QStringLiteral("stopAndProcess"), QStringLiteral("Audio restored: "),
             QStringLiteral("wav size: "), QStringLiteral("Transcribing..."),
             QStringLiteral("RAW: ") + kRaw + QStringLiteral("..."), QStringLiteral("Polishing [clean]..."),
             QStringLiteral("POLISHED: ") + kPolished + QStringLiteral("..."),
             QStringLiteral("PasteService: text copied to clipboard"),
             QStringLiteral("PasteService: auto-paste OK (CGEvent)"), QStringLiteral("Done: 10w in ")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        // The key is never written to the log.
        QVERIFY(!logMessages(logPath()).join(u'\n').contains(QStringLiteral("gsk-e2e")));
    }

    void shortTap_cancels() {
        // Sent in one go, so the tap stays short however loaded the machine is.
        QVERIFY(KeyBatch::send({{"Control_L", true}, {"Control_L", false}}));
        QTRY_VERIFY_WITH_TIMEOUT(newLog().contains(QStringLiteral("cancelRecording (short tap)")), 5000);
        QCOMPARE(status(), AppState::Status::Kind::Ready);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayVisible(), 2000);
        QTest::qWait(500); // anything that would be sent is sent by now
        QCOMPARE(server_.requests().size(), 0);
        QCOMPARE(edit_->text(), QString());
        QVERIFY(!sounds_.played.contains(QStringLiteral("Pop")));
        const QString missing = missingInOrder(newLog(), {QStringLiteral("DICTATION: CANCEL (short tap "),
                                                          QStringLiteral("KEY CANCEL (short tap)"),
                                                          QStringLiteral("cancelRecording (short tap)")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!newLog().contains(QStringLiteral("stopAndProcess")));
    }

    void handsFree_recordsUntilAKeyIsLetGo() {
        QVERIFY(dictate({QStringLiteral("Shift_L")}));
        QCOMPARE(AppState::shared().statusText(),
                 QStringLiteral(u"\U0001F399 Hands-free \u2014 release to stop"));
        // Letting go of Shift ends it while Control is still down.
        xdotool({QStringLiteral("keyup"), QStringLiteral("Shift_L")});
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Done, 15000);
        QCOMPARE(uploads().size(), 1);
        checkUploadedAudio(uploads().first());
        QTRY_COMPARE_WITH_TIMEOUT(edit_->text(), kPolished, 5000);
        xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")});
        QTest::qWait(300);
        // The later Control release neither cancels nor starts anything.
        QCOMPARE(status(), AppState::Status::Kind::Done);
        QCOMPARE(uploads().size(), 1);
        const QString missing = missingInOrder(
            newLog(), {QStringLiteral("HANDS-FREE START (Ctrl+Shift)"), QStringLiteral("KEY DOWN"),
                       QStringLiteral("startRecording"), QStringLiteral("HANDS-FREE STOP"),
                       QStringLiteral("KEY UP"), QStringLiteral("stopAndProcess"), QStringLiteral("Done: ")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!newLog().contains(QStringLiteral("cancelRecording (short tap)")));
    }

    void modelServiceDown_pastesRawTranscript() {
        // A port nobody listens on.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        const QString anthropic = std::exchange(Endpoints::get().anthropic, down);
        auto restore = qScopeGuard([anthropic] { Endpoints::get().anthropic = anthropic; });

        QVERIFY(dictate());
        xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")});
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Done, 15000);
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(modelCalls().size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(edit_->text(), kRaw, 5000);
        QCOMPARE(clipboardFromOutside(), kRaw);
        const auto entry = lastHistoryEntry();
        QVERIFY(entry);
        QCOMPARE(entry->value(QStringLiteral("rawText")).toString(), kRaw);
        QCOMPARE(entry->value(QStringLiteral("polishedText")).toString(), kRaw);
        QCOMPARE(sounds_.played.last(), QStringLiteral("Glass"));
        const QString missing = missingInOrder(
            newLog(),
            {QStringLiteral("Polishing [clean]..."), QStringLiteral("Polish failed: "),
             QStringLiteral("POLISHED: ") + kRaw + QStringLiteral("..."), QStringLiteral("Done: ")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void speechServiceError_showsErrorThenReady() {
        sttStatus_ = 500;
        sttBody_ = R"({"error":{"message":"internal failure"}})";
        const int historyBefore = historyCount();
        QVERIFY(dictate());

        // Record the order of what the user sees.
        QStringList seen;
        auto watch = connect(&AppState::shared(), &AppState::statusChanged, this, [&] {
            const auto kind = status();
            if (kind == AppState::Status::Kind::Error) seen << QStringLiteral("error");
            if (kind == AppState::Status::Kind::Ready)
                seen << (overlayVisible() ? QStringLiteral("ready, overlay shown")
                                          : QStringLiteral("ready, overlay hidden"));
        });
        auto disconnect = qScopeGuard([watch] { QObject::disconnect(watch); });
        xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")});
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Error, 15000);
        QCOMPARE(AppState::shared().status().message,
                 QStringLiteral(u"API error \u2014 check your keys in Settings"));
        QCOMPARE(AppState::shared().statusText(),
                 QStringLiteral(u"\u26A0\uFE0F API error \u2014 check your keys in Settings"));
        QCOMPARE(sounds_.played.last(), QStringLiteral("Basso"));
        QVERIFY(newLog().filter(QStringLiteral("ERROR: Groq API error: ")).size() == 1);
        QVERIFY(overlayVisible());

        // Overlay off after 2 s, ready 4 s later.
        QTRY_VERIFY_WITH_TIMEOUT(!overlayVisible(), 4000);
        QCOMPARE(status(), AppState::Status::Kind::Error);
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Ready, 8000);
        QCOMPARE(seen, (QStringList{QStringLiteral("error"), QStringLiteral("ready, overlay hidden")}));
        QCOMPARE(AppState::shared().statusText(),
                 QStringLiteral(u"Ready \u2014 hold your hotkey to dictate"));

        QCOMPARE(modelCalls().size(), 0);
        QCOMPARE(edit_->text(), QString());
        QCOMPARE(historyCount(), historyBefore);
    }

    void settingsWindow_keyHotkeyAndModeReachTheNextDictation() {
        AppSettings& settings = AppSettings::shared();
        PolishModeManager& modes = PolishModeManager::shared();
        const QString typedKey = QStringLiteral("gsk_fromSettings42");
        const QString prompt = QStringLiteral("Turn this into meeting notes with action items.");
        auto restore = qScopeGuard([&] {
            settings.setHotkeyCode(59);
            settings.setGroqApiKey(QStringLiteral("gsk-e2e"));
            settings.setActivePolishMode(QStringLiteral("clean"));
            for (const PolishMode& m : modes.customModes())
                modes.remove(m.id);
            if (QWidget* w = BrindlewaveApp::instance()->window(QStringLiteral("settings"))) w->close();
            if (QApplication::focusWidget() != edit_) {
                focusFromOutside(target_);
                waitFor([this] { return QApplication::focusWidget() == edit_; }, 5000);
            }
        });

        // The tray icon opens the menu-bar window; its "Settings" opens the settings window.
        BrindlewaveApp* shell = BrindlewaveApp::instance();
        const QRect trayIcon = shell->trayIcon()->geometry();
        if (trayIcon.isValid()) {
            QVERIFY(pointAt(trayIcon.center()));
            QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("1")}), 0);
        } else {
            qInfo("the tray host tells no icon position: the menu-bar window is opened as its click would");
            shell->toggleMenuBarWindow();
        }
        QTRY_VERIFY_WITH_TIMEOUT(shell->menuBarWindow() && shell->menuBarWindow()->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(shell->menuBarWindow()));
        QAbstractButton* settingsButton = nullptr;
        for (QAbstractButton* b : shell->menuBarWindow()->findChildren<QAbstractButton*>())
            if (b->text() == QLatin1String("Settings")) settingsButton = b;
        QVERIFY(settingsButton);
        QVERIFY(click(settingsButton));
        QTRY_VERIFY_WITH_TIMEOUT(shell->window(QStringLiteral("settings")) &&
                                     shell->window(QStringLiteral("settings"))->isVisible(),
                                 5000);
        QWidget* window = shell->window(QStringLiteral("settings"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Brindlewave Settings"));
        QVERIFY(!shell->menuBarWindow()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(focusFromOutside(window));
        auto* view = window->findChild<SettingsView*>();
        QVERIFY(view);
        QCOMPARE(view->selectedTab(), QStringLiteral("general"));
        QTabBar* tabs = view->tabs()->tabBar();

        // API Keys: the Groq key, typed key by key.
        QVERIFY(click(tabs, tabs->tabRect(1)));
        QTRY_COMPARE(view->selectedTab(), QStringLiteral("keys"));
        SecretKeyField* groq = view->apiKeysTab()->groqField();
        QVERIFY(click(groq));
        QTRY_COMPARE(QApplication::focusWidget(), groq);
        // Over the key set at launch: select it all, then type.
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("shift+Home")}), 0);
        QTRY_COMPARE(groq->selectedText().size(), settings.groqApiKey().size());
        QVERIFY(typeText(typedKey));
        QTRY_COMPARE_WITH_TIMEOUT(settings.groqApiKey(), typedKey, 10000);
        QVERIFY(!groq->isVisible() || groq->displayText() != typedKey);

        // General: F8 as the hotkey.
        QVERIFY(click(tabs, tabs->tabRect(0)));
        QTRY_COMPARE(view->selectedTab(), QStringLiteral("general"));
        QPushButton* change = view->generalTab()->changeButton();
        QVERIFY(scrollTo(change));
        QVERIFY(click(change));
        QTRY_COMPARE(change->text(), QStringLiteral("Press any key..."));
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("F8")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(settings.hotkeyCode(), 100, 5000);
        QCOMPARE(view->generalTab()->hotkeyName()->text(), QStringLiteral("F8"));
        QCOMPARE(change->text(), QStringLiteral("Change"));

        // Modes: a new scenario with its prompt.
        QVERIFY(click(tabs, tabs->tabRect(2)));
        QTRY_COMPARE(view->selectedTab(), QStringLiteral("modes"));
        QPushButton* add = view->modesTab()->newScenarioButton();
        QVERIFY(scrollTo(add));
        QVERIFY(click(add));
        QTRY_VERIFY(qobject_cast<NewScenarioSheet*>(view->presentedSheet()));
        auto* sheet = qobject_cast<NewScenarioSheet*>(view->presentedSheet());
        QTRY_COMPARE(QApplication::focusWidget(), sheet->nameField());
        QVERIFY(typeText(QStringLiteral("Meeting Notes")));
        QVERIFY(click(sheet->promptEditor()));
        QTRY_COMPARE(QApplication::focusWidget(), sheet->promptEditor());
        QVERIFY(typeText(prompt));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->promptEditor()->toPlainText(), prompt, 10000);
        QVERIFY(click(sheet->createButton()));
        QTRY_COMPARE(modes.customModes().size(), 1);
        const PolishMode created = modes.customModes().first();
        QCOMPARE(created.label, QStringLiteral("Meeting Notes"));
        QVERIFY(created.prompt == prompt);
        QCOMPARE(settings.activePolishMode(), created.id);
        QTRY_VERIFY(!view->presentedSheet());

        // The key is in the Secret Service, never in the settings file or the log.
        std::optional<QString> kept;
        Platform::get<Keychain>().read(
            QStringLiteral("groqApiKey"), [&kept](Keychain::Result r, const QString& v) {
                kept = r == Keychain::Result::Ok ? v : QStringLiteral("<not kept>");
            });
        QTRY_VERIFY_WITH_TIMEOUT(kept.has_value(), 10000);
        QCOMPARE(*kept, typedKey);
        QFile conf(home_ + QStringLiteral("/.config/Brindlewave/Brindlewave.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QVERIFY(!conf.readAll().contains(typedKey.toUtf8()));
        QVERIFY(!logMessages(logPath()).join(u'\n').contains(typedKey));

        // The window's note says to restart: close it, quit, launch again.
        window->close();
        QTRY_VERIFY(!shell->window(QStringLiteral("settings")));
        restartApp_();
        QTRY_VERIFY_WITH_TIMEOUT(newLog().contains(QStringLiteral("CGEventTap started (keyCode: 100)")),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Ready, 10000);
        QVERIFY(focusFromOutside(target_));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), edit_, 5000);

        // Holding F8 while speaking (some three seconds) dictates with what was set.
        modelReply_ = QStringLiteral("Meeting notes: hello world, this is a dictation test.");
        server_.clear();
        QVERIFY(dictate({}, QStringLiteral("F8")));
        QVERIFY(hold_.elapsed() >= 3000);
        xdotool({QStringLiteral("keyup"), QStringLiteral("F8")});
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Done, 15000);
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(uploads().first().header("authorization"), "Bearer " + typedKey.toUtf8());
        checkUploadedAudio(uploads().first());
        QCOMPARE(modelCalls().size(), 1);
        const QJsonObject polish = QJsonDocument::fromJson(modelCalls().first().body).object();
        QCOMPARE(polish.value(QStringLiteral("system")).toString(), prompt);
        QTRY_COMPARE_WITH_TIMEOUT(edit_->text(), modelReply_, 5000);
        const auto entry = lastHistoryEntry();
        QVERIFY(entry);
        QCOMPARE(entry->value(QStringLiteral("mode")).toString(), created.id);
        // One press and one release: the key's auto-repeat while held starts nothing anew.
        QCOMPARE(newLog().count(QStringLiteral("KEY DOWN")), 1);
        QCOMPARE(newLog().count(QStringLiteral("KEY UP")), 1);
        const QString missing = missingInOrder(
            newLog(), {QStringLiteral("KEY DOWN"), QStringLiteral("startRecording"), QStringLiteral("KEY UP"),
                       QStringLiteral("stopAndProcess"), QStringLiteral("Polishing [") + created.id + u']',
                       QStringLiteral("Done: ")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!newLog().join(u'\n').contains(typedKey));
        // The overlay hides and the status goes back to ready before the next journey.
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Ready, 10000);
    }

    void doubleTapQuestion_panelAnswersWithSources() {
        sttBody_ = kQuestionTranscript;
        AppSettings::shared().setSearchDepth(QStringLiteral("balanced"));
        SearchPanelManager& search = SearchPanelManager::shared();
        using PanelKind = SearchPanelManager::State::Kind;
        // Whatever happens here, the next journey finds the panel gone and the
        // text field of the test's own focused.
        auto restore = qScopeGuard([this, &search] {
            AppSettings::shared().setSearchDepth(QStringLiteral("balanced"));
            search.hide();
            target_->activateWindow();
            if (!waitFor([this] { return QApplication::focusWidget() == edit_; }, 2000))
                focusFromOutside(target_);
            waitFor([this] { return QApplication::focusWidget() == edit_; }, 5000);
        });

        // A short tap, then the hotkey held again at once (sent in one go, so
        // the timing holds on a loaded machine).
        QVERIFY(KeyBatch::send({{"Control_L", true}, {"Control_L", false}, {"Control_L", true}}));
        QTRY_COMPARE_WITH_TIMEOUT(search.state().kind, PanelKind::Listening, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Recording, 5000);
        SearchPanel* panel = search.panel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTest::qWait(300); // the microphone is open before the first word
        QVERIFY(speak(question_));
        QTest::qWait(300);
        xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")});

        QTRY_COMPARE_WITH_TIMEOUT(search.state().kind, PanelKind::Result, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), AppState::Status::Kind::Ready, 5000);
        QVERIFY(panel->isVisible());
        QCOMPARE(search.state().result.query, QString::fromUtf8(kQuestionTranscript));

        // What the stand-ins of the three services were asked.
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(webSearches().size(), 1);
        const LocalHttpRequest web = webSearches().first();
        QCOMPARE(web.path, QByteArray("/res/v1/web/search?q=how%20tall%20is%20mount%20everest%20%26%20its%20"
                                      "neighbours&count=6&extra_snippets=true"));
        QCOMPARE(web.header("x-subscription-token"), QByteArray("brave-e2e"));
        QCOMPARE(modelCalls().size(), 1);
        const QJsonObject ask = QJsonDocument::fromJson(modelCalls().first().body).object();
        QCOMPARE(ask.value(QStringLiteral("max_tokens")).toInt(), 1024);
        QVERIFY(ask.value(QStringLiteral("system"))
                    .toString()
                    .contains(QStringLiteral("Give a clear, concise answer in 2-4 sentences.")));
        QVERIFY(ask.value(QStringLiteral("messages"))
                    .toArray()
                    .at(0)
                    .toObject()
                    .value(QStringLiteral("content"))
                    .toString()
                    .startsWith(QStringLiteral("Question: ") + QString::fromUtf8(kQuestionTranscript) +
                                QStringLiteral("\n\nSearch Results:\n[1] Mount Everest - Wikipedia\n")));

        // The panel shows the answer, its sources and their images.
        auto* answer = panel->findChild<QTextBrowser*>(QStringLiteral("answer"));
        QVERIFY(answer && answer->isVisible());
        QCOMPARE(answer->toPlainText(), QStringLiteral("Mount Everest is 8,849 m tall [1]."));
        QStringList titles;
        for (QAbstractButton* card : panel->findChildren<QAbstractButton*>(QStringLiteral("source")))
            if (card->isVisible())
                titles << card->findChild<ElidedTextView*>(QStringLiteral("title"))->text();
        QCOMPARE(titles,
                 (QStringList{QStringLiteral("Mount Everest - Wikipedia"), QStringLiteral("Everest facts")}));
        QTRY_COMPARE_WITH_TIMEOUT(
            requestsTo("/images/everest.png").size() + requestsTo("/images/facts.png").size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                int loaded = 0;
                for (QWidget* tile : panel->findChildren<QWidget*>(QStringLiteral("image")))
                    loaded +=
                        tile->isVisible() && tile->property("load").toString() == QLatin1String("loaded");
                return loaded == 2;
            }(),
            5000);
        QCOMPARE(sounds_.played.last(), QStringLiteral("Glass"));

        // A click on the first depth mark moves the mark and stores the depth.
        QWidget* minimal = panel->findChild<QWidget*>(QStringLiteral("depth-minimal"));
        QWidget* balanced = panel->findChild<QWidget*>(QStringLiteral("depth-balanced"));
        QVERIFY(minimal && balanced);
        QCOMPARE(balanced->property("opacity").toDouble(), 1.0);
        QVERIFY(click(minimal));
        QTRY_COMPARE_WITH_TIMEOUT(AppSettings::shared().searchDepth(), QStringLiteral("minimal"), 5000);
        QCOMPARE(minimal->property("opacity").toDouble(), 1.0);
        QCOMPARE(balanced->property("opacity").toDouble(), 0.3);
        QCOMPARE(QSettings().value(QStringLiteral("searchDepth")).toString(), QStringLiteral("minimal"));
        QCOMPARE(answer->toPlainText(), QStringLiteral("Mount Everest is 8,849 m tall [1]."));

        // Escape closes the panel.
        if (!waitFor([panel] { return panel->isActiveWindow(); }, 2000)) focusFromOutside(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActiveWindow(), 5000);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 5000);
        QCOMPARE(search.state().kind, PanelKind::Hidden);

        const QString missing = missingInOrder(
            newLog(), {QStringLiteral("SEARCH: START (double-tap)"), QStringLiteral("SEARCH KEY DOWN"),
                       QStringLiteral("startSearchRecording"), QStringLiteral("SEARCH: STOP (released)"),
                       QStringLiteral("SEARCH KEY UP"), QStringLiteral("stopSearchAndProcess"),
                       QStringLiteral("Search query: ") + QString::fromUtf8(kQuestionTranscript),
                       QStringLiteral("Search: ") + QString::fromUtf8(kQuestionTranscript),
                       QStringLiteral("Brave: 2 results, 2 images"), QStringLiteral("Claude raw response: "),
                       QStringLiteral("Claude answer: ") + kSearchAnswer + QStringLiteral("...")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!logMessages(logPath()).join(u'\n').contains(QStringLiteral("brave-e2e")));
        QVERIFY(edit_->text().isEmpty()); // a search pastes nothing
    }

    void urlFromSecondLaunch_writesTranscriptAndShowsPanel() {
        const QString folder = work_.filePath(QStringLiteral("docs/Meeting notes"));
        QVERIFY(QDir().mkpath(folder));
        const QString docx = folder + QStringLiteral("/Plan 2027.docx");
        writeWordDocument(docx);
        if (QTest::currentTestFailed()) return;
        modelReply_ = QStringLiteral("The team plans the quarter and ships the desktop build.");

        const QString url = QStringLiteral("brindlewave://transcribe?path=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(docx, "/"));
        QProcess second;
        second.setProcessEnvironment(launchEnvironment());
        second.start(QStringLiteral(BRINDLEWAVE_BINARY), {url});
        QVERIFY(second.waitForStarted());
        QVERIFY(waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        const QString transcriptFile = folder + QStringLiteral("/Plan 2027.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(transcriptFile), 20000);
        QFile saved(transcriptFile);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY2(text.contains(QStringLiteral("Quarterly plan for the team.")) &&
                     text.contains(QStringLiteral("Ship the desktop build.")),
                 qPrintable(text));

        // The file panel, on screen, shows the transcript.
        QWidget* panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() &&
                        w->windowTitle() == QStringLiteral(u"Brindlewave \u2014 File Transcription"))
                        panel = w;
                return panel != nullptr;
            }(),
            10000);
        auto shows = [panel](const QString& needle) {
            for (QTextEdit* t : panel->findChildren<QTextEdit*>())
                if (t->isVisible() && t->toPlainText().contains(needle)) return true;
            for (QLabel* l : panel->findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(needle)) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Ship the desktop build.")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(modelCalls().size(), 1, 10000); // the summary
        const QString missing = missingInOrder(
            newLog(), {QStringLiteral("URL received: ") + url, QStringLiteral("Saved: ") + transcriptFile});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    // A desktop's opener starts the handler once per selected file, all at
    // the same moment: each of 30 launches hands its file over and exits,
    // and every file gets its transcript.
    void selectionFromLaunchesAtOnce_writesEveryTranscript() {
        const QString folder = work_.filePath(QStringLiteral("docs/Selection"));
        QVERIFY(QDir().mkpath(folder));
        QStringList files{folder + QStringLiteral("/Part 01.docx")};
        writeWordDocument(files.first());
        if (QTest::currentTestFailed()) return;
        for (int i = 2; i <= 30; ++i) {
            files << folder + QStringLiteral("/Part %1.docx").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(QFile::copy(files.first(), files.last()));
        }
        std::vector<std::unique_ptr<QProcess>> launches;
        const auto endLaunches = qScopeGuard([&] {
            for (const auto& launch : launches) {
                launch->kill();
                launch->waitForFinished(5000);
            }
        });
        for (const QString& file : files) {
            launches.push_back(std::make_unique<QProcess>());
            launches.back()->setProcessEnvironment(launchEnvironment());
            launches.back()->start(QStringLiteral(BRINDLEWAVE_BINARY),
                                   {QStringLiteral("brindlewave://transcribe?path=") +
                                    QString::fromLatin1(QUrl::toPercentEncoding(file, "/"))});
        }
        QVERIFY(waitFor(
            [&] {
                return std::all_of(launches.begin(), launches.end(), [](const auto& launch) {
                    return launch->state() == QProcess::NotRunning;
                });
            },
            120000));
        QStringList failed;
        for (qsizetype i = 0; i < files.size(); ++i)
            if (launches[i]->exitStatus() != QProcess::NormalExit || launches[i]->exitCode() != 0)
                failed << QFileInfo(files[i]).fileName() + QStringLiteral(": ") +
                              QString::fromLocal8Bit(launches[i]->readAllStandardError()).trimmed();
        QVERIFY2(
            failed.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 launches failed:\n  ").arg(failed.size()).arg(files.size()) +
                       failed.join(QStringLiteral("\n  "))));

        // One job after another, each with its transcript and summary.
        const auto transcripts = [&] {
            QStringList written;
            for (QString file : files)
                if (QFile::exists(file.replace(QStringLiteral(".docx"), QStringLiteral(".txt"))))
                    written << file;
            return written;
        };
        QVERIFY2(
            waitFor([&] { return transcripts().size() == files.size(); }, 120000),
            qPrintable(QStringLiteral("%1 of %2 transcripts").arg(transcripts().size()).arg(files.size())));
        for (const QString& transcript : transcripts()) {
            QFile saved(transcript);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QVERIFY2(saved.readAll().contains("Ship the desktop build."), qPrintable(transcript));
        }
        QTRY_COMPARE_WITH_TIMEOUT(modelCalls().size(), files.size(), 20000);
    }
};

// fontconfig keeps a pattern's elements behind an offset rather than a
// pointer, so LeakSanitizer counts the elements of the fallback patterns Qt
// still holds at exit (the menu-bar window's emoji) as leaked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {
// A tray host for the icon; stopped at exit.
struct TrayHost {
    qint64 pid = 0;
    ~TrayHost() {
        if (pid > 0) ::kill(pid_t(pid), SIGTERM), ::waitpid(pid_t(pid), nullptr, 0);
    }
};
} // namespace

int main(int argc, char** argv) {
    std::shared_ptr<ListeningSoundPlayer> sounds;
    // The home, the servers and the tray host are statics made before the
    // platform services, so they outlive them: the app's objects end at exit
    // exactly as after the shipped main() returns, on a desktop still running.
    static QTemporaryDir home;
    static QTemporaryDir runtime;
    if (!home.isValid() || !runtime.isValid()) return 1;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    usePrivateHome(home.path());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    qunsetenv("QT_QPA_PLATFORM");

    // A desktop of its own, so key presses, clipboard and sound are this test's alone.
    static PrivateXServer x;
    if (!x.start()) {
        qCritical("could not start an X server");
        return 1;
    }
    qputenv("DISPLAY", x.display().toUtf8());
    static TrayHost tray;
    QProcess::startDetached(QStringLiteral("/usr/bin/trayer"),
                            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                             QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                             QStringLiteral("24")},
                            QString(), &tray.pid);
    static PrivatePulseServer pulse;
    // The microphone hears a sink of its own, "voice": the app's sounds and
    // the dimming of the default output ("test") stay off it, as a real
    // microphone does not hear the speakers' volume setting.
    if (!pulse.startWithMicrophone(QStringLiteral("voice"))) return 1;

    int result = 1;
    {
        // From here on as main.cpp does it.
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
        QApplication::setApplicationName(QStringLiteral("Brindlewave"));
        QApplication::setQuitOnLastWindowClosed(false);
        SingleInstance instance(SingleInstance::defaultSocketPath());
        if (!instance.listen()) {
            qCritical("could not listen for a second launch");
            return 1;
        }
        installUnavailablePlatform();
        installLinuxPlatform();
        sounds = std::make_shared<ListeningSoundPlayer>(Platform::slot<SoundPlayer>());
        Platform::install<SoundPlayer>(sounds);

        LocalHttpServer server;
        Endpoints::get().groq = server.url();
        Endpoints::get().anthropic = server.url();
        Endpoints::get().brave = server.url();

        AppSettings& settings = AppSettings::shared();
        settings.loadKeys({});
        // A first launch: no keys yet (the session's keyring may hold another test's);
        // the wizard asks for the Groq and Anthropic keys, not for the search key.
        settings.setGroqApiKey(QString());
        settings.setAnthropicApiKey(QString());
        settings.setBraveApiKey(QStringLiteral("brave-e2e"));

        auto shell = std::make_unique<BrindlewaveApp>();
        StartupManager& startup = StartupManager::shared();
        instance.setHasRoom([&startup] { return startup.hasRoom(); });
        QObject::connect(&instance, &SingleInstance::messageReceived, &startup, &StartupManager::receiveURL);
        // A quit and a new launch as far as the app's own objects go: the shell
        // and its windows end, the key watch stops, and a new shell with a new
        // launch sequence reads the settings afresh (the stores are the ones a
        // new process would load from disk and the keychain).
        std::unique_ptr<StartupManager> relaunch;
        auto restart = [&] {
            HotkeyManager::shared().stop();
            relaunch.reset();
            shell.reset();
            shell = std::make_unique<BrindlewaveApp>();
            relaunch = std::make_unique<StartupManager>(AppWiring::startupSteps());
        };
        TestDesktopEndToEnd test(pulse, *sounds, server, home.path(), restart);
        result = QTest::qExec(&test, argc, argv);
        // The user quits; everything then ends as after the shipped main() returns.
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        app.exec();
    }
    return result;
}

#include "tst_desktop_e2e.moc"
