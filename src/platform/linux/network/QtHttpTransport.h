#pragma once

#include "platform/HttpTransport.h"

#include <QPointer>

class QNetworkAccessManager;

// HTTP on one QNetworkAccessManager, made at the first call on the main thread.
class QtHttpTransport : public HttpTransport {
  public:
    void send(const HttpRequest& request, const QByteArray& method, const QByteArray& body, int idleTimeoutMs,
              Done done) override;
    void sendParts(const HttpRequest& request, const QByteArray& method, QList<QByteArray> parts,
                   int idleTimeoutMs, Done done) override;
    void download(const HttpRequest& request, int idleTimeoutMs, std::function<bool(QByteArrayView)> sink,
                  std::function<void(const QUrl&)> redirected, Done done) override;
    void warmUp(const QString& host, quint16 port, bool encrypted) override;

  private:
    QNetworkAccessManager& manager();
    QPointer<QNetworkAccessManager> manager_;
};
