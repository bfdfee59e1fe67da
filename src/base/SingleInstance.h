#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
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
        // Hand-offs as a person makes them: this many at once, then one per
        // interval. More wait their turn, whole on their connections (at most
        // `connections` of them), then in the listen queue: a selection of
        // files arrives whole and in order, a flood at this pace.
        int handOffBurst = 8;
        int handOffIntervalMs = 250;
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    SingleInstance(QString socketPath, Limits limits, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();
    // Whether `message` is a request for the running instance: a brindlewave URL.
    static bool isRequest(const QString& message);
    // Whether `message` fits in one hand-off; a longer one can never be delivered.
    static bool fits(const QString& message);
    // The longest message in UTF-8 bytes.
    static qsizetype maxMessageBytes();
    // Delivers one message (may be empty) to a running instance; false when
    // none took it (no listener, its queue stayed full, or it refused the message).
    static bool sendToRunning(const QString& socketPath, const QString& message, int timeoutMs = 2000);
    enum class Outcome {
        Listening,  // this is the running instance now
        HandedOver, // another one runs and took the message
        Busy,       // another one runs but did not take the message in time
        Unavailable // no other one runs, but the socket could not be made
    };
    // Hands `message` (may be empty) to a running instance, else removes a
    // stale socket and listens.
    Outcome claim(const QString& message = QString());
    // claim() without a message; true when this is the running instance now.
    bool listen() { return claim() == Outcome::Listening; }

  signals:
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
    // Closes a peer's connection that broke the rules.
    void refuse(Connection* connection, const QString& what);
    // Hands the waiting messages over, in order, as far as the allowance goes.
    void handOver();
    // Milliseconds until the allowance has a hand-off to give; 0 when it has one now.
    qint64 untilHandOff();
    // One log line for such events now and then, with the count since the last one.
    void note(const QString& what);

    QString socketPath_;
    Limits limits_;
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
    qint64 handOffsEarnedAt_ = 0; // on handOffClock_
    int handOffsLeft_ = 0;
};
