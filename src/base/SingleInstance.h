#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

// One running instance per user. A later launch hands its brindlewave:// URL
// to the running one over a local socket in the user's private runtime folder
// and exits. The check for a running instance and the start of listening
// happen under one lock (a file beside the socket), so launches at the same
// moment take turns: one listens, the others find it.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();
    // Delivers one message (may be empty) to a running instance; false when none answers.
    static bool sendToRunning(const QString& socketPath, const QString& message, int timeoutMs = 2000);
    enum class Outcome {
        Listening,  // this is the running instance now
        HandedOver, // another one runs and took the message
        Unavailable // neither: the lock or the socket could not be had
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
    void accept();
    void read(Connection* connection);
    void close(Connection* connection);

    QString socketPath_;
    int listener_ = -1;
    QSocketNotifier* listening_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
};
