#pragma once

#include "platform/KeyEventSource.h"
#include "platform/KeystrokeFallback.h"
#include "platform/Notifier.h"
#include "platform/OutputVolume.h"
#include "platform/SyntheticKeys.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

// A keyboard watch driven by hand: send() hands an event to the running handler.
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

// Installs fakes of the keyboard, paste, volume and notification services.
struct FakeDesktop {
    FakeDesktop();
    std::shared_ptr<FakeKeyEventSource> keys;
    std::shared_ptr<FakeSyntheticKeys> syntheticKeys;
    std::shared_ptr<FakeKeystrokeFallback> fallback;
    std::shared_ptr<FakeNotifier> notifier;
    std::shared_ptr<FakeOutputVolume> volume;
};
