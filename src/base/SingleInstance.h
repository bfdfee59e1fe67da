#pragma once

#include "base/Allowance.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

// One running instance per user. A later launch hands its brindlewave:// URL
// to the running one over a local socket in the user's private runtime folder
// and exits. The running instance holds a lock on a file beside the socket
// for its whole life: a launch that gets the lock knows no instance runs (and
// may replace a stale socket); one that does not get it never touches the
// socket, however busy the instance is.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // What later launches may take of the running instance.
    struct Limits {
        int connections = 16;    // open at once; more wait in the listen queue
        int idleMs = 5000;       // a connection without its whole message by then is closed
        int pauseAcceptMs = 250; // listening pauses that long when descriptors run out
        int refusalPauseMs = 20; // and that long after a peer was refused
        // Links are taken as they come, as far as the receiver has room for
        // them (a selection of files arrives whole); plain starts, which each
        // bring a window forward, as a person makes them: this many at once,
        // then one per interval. A plain start past them waits its turn, and
        // the hand-offs behind it with it, whole on their connections (at most
        // `connections` of them), then in the listen queue.
        int handOffBurst = 8;
        int handOffIntervalMs = 250;
        // Links past the room are told so as they come, however big the
        // selection (each waits for its answer); a caller that comes back
        // nonstop is held to one such answer per interval, its links waiting
        // their turn as above.
        int fullBurst = 2048;
        int fullIntervalMs = 5;
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    SingleInstance(QString socketPath, Limits limits, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's path in the user's private runtime folder; empty, with
    // `problem` telling the user why, where that folder is not theirs alone.
    static QString defaultSocketPath(QString* problem = nullptr);
    // Whether `message` is a request for the running instance: a brindlewave URL.
    static bool isRequest(const QString& message);
    // Whether `message` fits in one hand-off; a longer one can never be delivered.
    static bool fits(const QString& message);
    // The longest message in UTF-8 bytes.
    static qsizetype maxMessageBytes();
    // How long a launch waits for the running instance to take its message:
    // a busy desktop's instance may answer a selection's launches slowly.
    static constexpr int kHandOverMs = 30000;
    // Delivers one message (may be empty) to a running instance; false when
    // none said it took it (no listener, its queue stayed full, no answer in
    // time, no room, or it refused the message).
    static bool sendToRunning(const QString& socketPath, const QString& message, int timeoutMs = kHandOverMs);
    enum class Outcome {
        Listening,  // this is the running instance now
        Reserved,   // none runs: this is to be the running instance, and no other can be
        HandedOver, // another one runs and said it took the message
        Busy,       // another one runs but did not take the message in time (or refused it)
        Full,       // another one runs and has no room for more links now
        Unavailable // no other one runs, but the socket could not be made
    };
    // Hands `message` (may be empty) to a running instance within `timeoutMs`;
    // when none runs, keeps the place of the running one (Reserved) without
    // listening yet. Blocks, and needs neither an application object nor an
    // event loop: a launch that only hands a link over opens no display.
    Outcome reserve(const QString& message = QString(), int timeoutMs = kHandOverMs);
    // reserve(), then, with the place this one's, removes a stale socket and
    // listens (from the thread of an event loop, the application's made).
    Outcome claim(const QString& message = QString(), int timeoutMs = kHandOverMs);
    // claim() without a message; true when this is the running instance now.
    bool listen() { return claim() == Outcome::Listening; }
    // Asked before a link is handed to messageReceived: a link it has no room
    // for is answered as such and dropped. Without it, every link is taken.
    void setHasRoom(std::function<bool()> hasRoom) { hasRoom_ = std::move(hasRoom); }

  signals:
    // The launch is told its link was taken once the receivers have returned.
    void messageReceived(const QString& message);
    // A later launch without a message (a plain start of the app).
    void activated();

  private:
    struct Connection;
    bool startListening();
    void accept();
    void read(Connection* connection);
    void close(Connection* connection);
    void pauseListening(int ms);
    void resumeListening();
    // Whether the launch has closed its end (it gave up waiting).
    static bool gone(Connection* connection);
    // Sends the launch its answer and closes the connection.
    void answer(Connection* connection, const char* answer);
    // Closes a peer's connection that broke the rules.
    void refuse(Connection* connection, const QString& what);
    // Hands the waiting messages over, in order, as far as the allowance for
    // plain starts goes.
    void handOver();
    // One log line for such events now and then, with the count since the last one.
    void note(const QString& what);

    QString socketPath_;
    Limits limits_;
    std::function<bool()> hasRoom_;
    int lock_ = -1;
    int listener_ = -1;
    QSocketNotifier* listening_ = nullptr;
    QTimer* pause_ = nullptr;
    QTimer* nextHandOff_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::deque<Connection*> waiting_; // whole messages, in order of arrival
    QElapsedTimer refusalLogged_;
    int refusedSinceLog_ = 0;
    QElapsedTimer handOffClock_;
    Allowance plainStarts_; // in milliseconds on handOffClock_
    Allowance fullAnswers_; // likewise
};
