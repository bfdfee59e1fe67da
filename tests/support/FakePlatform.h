#pragma once

#include "platform/AudioInput.h"
#include "platform/Clock.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyboardLayout.h"
#include "platform/Keychain.h"
#include "platform/KeystrokeFallback.h"
#include "platform/Locations.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/OutputVolume.h"
#include "platform/Permissions.h"
#include "platform/SoundPlayer.h"
#include "platform/SyntheticKeys.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

// A clock moved by hand. By default sleep() advances it and returns after one
// turn of the event loop; with `manual` set, a sleep returns only once
// advance() has moved the clock past its end. sleepWithin() does the same and
// also ends when its context goes.
class FakeClock : public QObject, public Clock {
    Q_OBJECT
  public:
    double now() const override { return now_; }
    QDateTime wallNow() const override { return wall_.isValid() ? wall_ : QDateTime::currentDateTimeUtc(); }
    QCoro::Task<> sleep(double seconds) override;
    QCoro::Task<bool> sleepWithin(const QObject* context, double seconds) override;
    void advance(double s) {
        now_ += s;
        emit advanced();
    }
    bool manual = false;
    void setWall(const QDateTime& t) { wall_ = t; }
    QList<double> sleeps;   // every requested sleep, in order
    int sleepingWithin = 0; // sleepWithin() calls not yet returned

  signals:
    void advanced();

  private:
    double now_ = 1000.0;
    QDateTime wall_;
};

class TempLocations : public Locations {
  public:
    TempLocations();
    QString appSupportDir() const override { return root_.path() + QStringLiteral("/Brindlewave"); }
    QString tempDir() const override { return root_.path() + QStringLiteral("/tmp"); }
    QString root() const { return root_.path(); }

  private:
    QTemporaryDir root_;
};

// In-memory keychain; `available = false` makes every job fail like a missing
// Secret Service, `locked` answers every job as a keyring whose prompt was dismissed.
class FakeKeychain : public Keychain {
  public:
    void read(const QString& account, std::function<void(Result, const QString&)> done) override;
    void write(const QString& account, const QString& value, std::function<void(Result)> done) override;
    void remove(const QString& account, std::function<void(Result)> done) override;
    bool available = true;
    bool locked = false;
    bool deferred = false; // answer on the next event-loop turn instead of at once
    QHash<QString, QString> items;
    QStringList log; // "write groqApiKey=value", "read x", "remove x"

  private:
    Result outcome() const { return !available ? Result::Failed : locked ? Result::Locked : Result::Ok; }
};

class FakeSoundPlayer : public SoundPlayer {
  public:
    void play(const QString& name) override { played.append(name); }
    QStringList played;
};

class FakePermissions : public Permissions {
  public:
    MicStatus micStatus() const override { return mic; }
    void requestMicAccess(std::function<void(bool)> answer) override {
        pendingAnswers.append(std::move(answer));
    }
    bool accessibilityTrusted() const override { return trusted; }
    MicStatus mic = MicStatus::Authorized;
    bool trusted = true;
    QList<std::function<void(bool)>> pendingAnswers;
};

class FakeWorkspace : public Workspace {
  public:
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    void openSettingsPane(SettingsPane pane) override { panes.append(pane); }
    QString frontmostApplicationId() const override { return frontmost; }
    QList<QUrl> opened;
    QList<SettingsPane> panes;
    QString frontmost;
};

class FakeLoginItem : public LoginItem {
  public:
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool e, QString* error) override {
        if (!failWith.isEmpty()) {
            if (error) *error = failWith;
            return false;
        }
        enabled = e;
        return true;
    }
    bool enabled = false;
    QString failWith;
};

// A keyboard watch driven by hand: flags(), keyDown() and keyUp() hand an event
// to the running handler, stamped with `time`, which a test moves as the keys move.
class FakeKeyEventSource : public KeyEventSource {
  public:
    bool start(Mode m, int grabKeyCode, Handler h) override;
    void stop() override;
    bool setGrabbedKey(int keyCode) override;
    bool shiftHeld() const override { return shift; }

    // Sends a flags change, a key down or a key up with the given flags.
    void flags(quint64 f, int keyCode = 59);
    void keyDown(int keyCode, quint64 f = 0);
    void keyUp(int keyCode, quint64 f = 0);

    bool running = false;
    Mode mode = Mode::Monitor;
    int grabbed = -1;
    bool failTap = false;     // start in tap mode fails, like a refused grab
    bool failMonitor = false; // start in monitor mode fails
    bool shift = false;       // the system's Shift state
    int starts = 0;
    double time = 1000.0; // stamped on the events sent

  private:
    Handler handler_;
};

class FakeSyntheticKeys : public SyntheticKeys {
  public:
    bool typePasteShortcut(PasteShortcut shortcut) override {
        ++calls;
        shortcuts.append(shortcut);
        return works;
    }
    bool works = true;
    int calls = 0;
    QList<PasteShortcut> shortcuts;
};

class FakeKeystrokeFallback : public KeystrokeFallback {
  public:
    bool typePasteShortcut(PasteShortcut shortcut) override {
        ++calls;
        shortcuts.append(shortcut);
        return works;
    }
    bool works = false;
    int calls = 0;
    QList<PasteShortcut> shortcuts;
};

class FakeNotifier : public Notifier {
  public:
    void notify(const QString& title, const QString& body) override { shown.append({title, body}); }
    QList<QPair<QString, QString>> shown;
};

class FakeOutputVolume : public OutputVolume {
  public:
    std::optional<QList<double>> channelVolumes() override {
        ++reads;
        return volume;
    }
    bool setChannelVolumes(const QList<double>& v) override {
        writes.append(v);
        if (volume) volume = v;
        return volume.has_value();
    }
    std::optional<QList<double>> volume = QList<double>{0.5, 0.5};
    QList<QList<double>> writes;
    int reads = 0;
};

// A layout that types `texts` at their X11 key codes; empty, the layout can't be read.
class FakeKeyboardLayout : public KeyboardLayout {
  public:
    QString baseText(int x11KeyCode) const override { return texts.value(x11KeyCode); }
    QHash<int, QString> texts;
};

class FakeCapture;

// Capture devices driven by hand: a test hands the running capture its chunks.
class FakeAudioInput : public AudioInput {
  public:
    QList<Device> inputs() override { return devices; }
    std::optional<Device> defaultInput() override { return defaultDevice; }
    std::unique_ptr<Capture> open(const QString& deviceId, const AudioFormat& wanted) override;

    // What the running capture's device delivers, as one chunk.
    void deliver(const QByteArray& bytes);
    // The running capture's device fails with this reason.
    void fail(const QString& reason);
    bool capturing() const { return running_ != nullptr; }

    QList<Device> devices{{QStringLiteral("fake-mic"), QStringLiteral("Fake Microphone")}};
    std::optional<Device> defaultDevice = devices.first();
    std::optional<AudioFormat>
        ownFormat;       // set: the device refuses the wanted format and captures in this one
    QString startError;  // set: starting fails with this reason
    QByteArray heldBack; // delivered only when the capture is stopped
    QStringList opened;  // the ids asked for, in order

  private:
    friend class FakeCapture;
    FakeCapture* running_ = nullptr;
};

// Installs a fresh fake for every platform service and points QSettings at a
// private folder. Create one per test (init()) and read the fakes from it;
// its end empties every platform slot.
struct FakePlatform {
    FakePlatform();
    ~FakePlatform();
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<TempLocations> locations;
    std::shared_ptr<FakeKeychain> keychain;
    std::shared_ptr<FakeSoundPlayer> sounds;
    std::shared_ptr<FakePermissions> permissions;
    std::shared_ptr<FakeWorkspace> workspace;
    std::shared_ptr<FakeLoginItem> loginItem;
    std::shared_ptr<FakeKeyEventSource> keys;
    std::shared_ptr<FakeSyntheticKeys> syntheticKeys;
    std::shared_ptr<FakeKeystrokeFallback> fallback;
    std::shared_ptr<FakeNotifier> notifier;
    std::shared_ptr<FakeOutputVolume> volume;
    std::shared_ptr<FakeAudioInput> audioInput;
    std::shared_ptr<FakeKeyboardLayout> layout;
    QString readLog() const;
    // The log's messages without their time stamps (a multi-line message gives several).
    QStringList logMessages() const;
    // The same for the text of any log file.
    static QStringList messagesOf(const QString& log);
};
