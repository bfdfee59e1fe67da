#pragma once

#include "platform/HttpTransport.h"

#include <QHash>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// HTTP on one QNetworkAccessManager, made at the first call on the main thread.
class QtHttpTransport : public HttpTransport {
  public:
    void send(const HttpRequest& request, const QByteArray& method, const QByteArray& body, int idleTimeoutMs,
              int timeLimitMs, qint64 maxBodyBytes, Done done) override;
    void sendParts(const HttpRequest& request, const QByteArray& method, QList<QByteArray> parts,
                   int idleTimeoutMs, int timeLimitMs, qint64 maxBodyBytes, Done done) override;
    void stream(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                int idleTimeoutMs, int timeLimitMs, std::function<bool(QByteArrayView)> sink,
                std::function<void(const QUrl&)> redirected, Done done) override;
    void warmUp(const QString& host, quint16 port, bool encrypted) override;

  private:
    QNetworkAccessManager& manager();
    QNetworkReply* start(const HttpRequest& request, const QByteArray& method, const QByteArray& body);
    // Counts the reply among those under way to its server until it ends;
    // true when the ones before it hold every connection Qt opens there, so
    // that it may wait for one.
    bool occupy(QNetworkReply* reply);
    // At the application's quit: ends every reply under way, and refuses new ones.
    void endAll();
    // True, with `done` told so, once the quit has begun.
    bool endedAtQuit(const Done& done);
    QPointer<QNetworkAccessManager> manager_;
    bool ended_ = false;
    QHash<QString, int> running_; // replies under way, by scheme, host and port
};
