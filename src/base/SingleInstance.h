#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running instance per user. A later launch hands its brindlewave:// URL
// to the running one over a local socket in the user's private runtime folder
// and exits.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();
    // Delivers one message (may be empty) to a running instance; false when none answers.
    static bool sendToRunning(const QString& socketPath, const QString& message, int timeoutMs = 2000);
    // Becomes the running instance; false when another one already listens.
    bool listen();

  signals:
    void messageReceived(const QString& message);

  private:
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};
