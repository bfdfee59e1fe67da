#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <optional>

// A prompt of the Secret Service (unlocking a collection, the password of a new
// one): the service shows it and the user answers. Ends once: with the prompt's
// result, or with nothing when the user dismissed it, the service could not show
// it or the service left the bus. There is no time limit: the user may take long.
class SecretServicePrompt : public QObject {
    Q_OBJECT
  public:
    using Done = std::function<void(const std::optional<QDBusVariant>& result)>;
    // owner: the unique bus name of the service that handed out the prompt.
    // Owned by parent until it ends; done runs on parent's thread.
    static void show(const QDBusConnection& bus, const QString& owner, const QDBusObjectPath& prompt,
                     QObject* parent, Done done);

  private slots:
    void completed(bool dismissed, const QDBusVariant& result);

  private:
    SecretServicePrompt(const QDBusConnection& bus, const QString& owner, const QString& path,
                        QObject* parent, Done done);
    void finish(const std::optional<QDBusVariant>& result);

    QDBusConnection bus_;
    QString owner_;
    QString path_;
    Done done_;
};
