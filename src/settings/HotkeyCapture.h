#pragma once

#include <QObject>
#include <QString>

class QKeyEvent;

// While it runs, takes the next acceptable key pressed anywhere in the
// application as the dictation hotkey and keeps typed keys from reaching any
// window. Codes are the Mac virtual key codes the settings store, read from
// the X11 key code through the map the key watch uses. Keys the watch can
// never fire on are refused, with the reason, and the capture goes on: Alt
// (Option, 58 and 61), the code 0 (read as Control), keys without a code and
// keys without a name that can be shown; so are the other modifier and lock
// keys, which are never taken on their own. A key is named by what the layout
// in use types at its place (a German Ö is "Ö"), as nameForCode() names its
// stored code when the window opens again; a key that types no text, or any
// key when the layout can't be read, by the US key at its place.
// Main thread only.
class HotkeyCapture : public QObject {
    Q_OBJECT
  public:
    struct Outcome {
        enum class Kind { PassOn, Swallow, Accept };
        Kind kind = Kind::PassOn;
        QString name; // Accept only
        int code = -1;
        QString refusal; // why a key press was not taken, when it could have been meant as the hotkey
    };
    // What a key press during a capture does.
    static Outcome classify(const QKeyEvent& event);
    // The name shown for a stored code, as a capture of that key gives it;
    // 0, 59 and 62 are "Control", a code without a name "Key <code>".
    static QString nameForCode(int code);

    explicit HotkeyCapture(QObject* parent = nullptr);
    ~HotkeyCapture() override;

    // Starts watching; a capture already running stays the only one.
    void start();
    void end();
    bool isRunning() const { return running_; }

  signals:
    // The capture has ended with this key.
    void accepted(const QString& name, int code);
    // A key was pressed that cannot be the hotkey; the capture goes on.
    void refused(const QString& reason);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool running_ = false;
};
