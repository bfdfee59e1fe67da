#pragma once

#include "base/ServiceError.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What went wrong inside an engine, as facts: the services that call the
// engines put them into their own words.
class EngineError : public ServiceError {
  public:
    enum class Kind {
        Refused,    // the service answered with a status other than success
        RunFailed,  // the local run ended unsuccessfully and printed nothing
        NotStarted, // the local program could not be started
    };

    static EngineError refused(const QString& provider, int status, const QByteArray& body);
    static EngineError runFailed(const QString& engine, int exitCode, bool crashed);
    static EngineError notStarted(const QString& program, const QString& reason);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    QByteArray body() const { return body_; }
    // The body as text; nothing when it is not UTF-8.
    std::optional<QString> bodyText() const;
    // "<engine> failed (exit N)", also for a run ended by a signal.
    QString exitText() const;
    bool crashed() const { return crashed_; }
    QString program() const { return name_; }
    QString reason() const { return reason_; }

  private:
    EngineError(Kind kind, const QString& description) : ServiceError(description), kind_(kind) {}
    Kind kind_;
    QString name_; // the provider, engine or program
    int status_ = 0;
    QByteArray body_;
    int exitCode_ = -1;
    bool crashed_ = false;
    QString reason_;
};
