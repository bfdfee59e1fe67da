#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>

#include <functional>

// A prompt of the Secret Service (unlocking a collection, the password of a new
// one): the service shows it and the user answers. Ends once: completed with the
// prompt's result, dismissed by the user, or failed when the service could not
// show it, left the bus, or gave no answer within the time limit (the prompt is
// then dismissed, so it does not stay on the screen).
class SecretServicePrompt : public QObject {
    Q_OBJECT
  public:
    enum class End { Completed, Dismissed, Failed };
    using Done = std::function<void(End end, const QDBusVariant& result)>;
    // owner: the unique bus name of the service that handed out the prompt.
    // Owned by parent until it ends; done runs on parent's thread.
    static void show(const QDBusConnection& bus, const QString& owner, const QDBusObjectPath& prompt,
                     int limitMs, QObject* parent, Done done);

  private slots:
    void completed(bool dismissed, const QDBusVariant& result);

  private:
    SecretServicePrompt(const QDBusConnection& bus, const QString& owner, const QString& path,
                        QObject* parent, Done done);
    void finish(End end, const QDBusVariant& result = {});

    QDBusConnection bus_;
    QString owner_;
    QString path_;
    Done done_;
};
