/*
 * Builds the three kinds of EngineError, each with a readable description for the ServiceError
 * base and the raw facts kept in fields for callers that word the error themselves.
 */
#include "engines/EngineError.h"

#include "base/Utf8.h"

EngineError EngineError::refused(const QString& provider, int status, const QByteArray& body) {
    // A body that is not UTF-8 shows as "Unknown error" in the description, while body_ still
    // keeps the raw bytes.
    EngineError e(Kind::Refused, QStringLiteral("%1 answered with HTTP status %2: %3")
                                     .arg(provider)
                                     .arg(status)
                                     .arg(Utf8::decode(body).value_or(QStringLiteral("Unknown error"))));
    e.name_ = provider;
    e.status_ = status;
    e.body_ = body;
    return e;
}

EngineError EngineError::runFailed(const QString& engine, int exitCode, bool crashed) {
    // A crash is described without its exit code, yet exitCode_ still records it, so exitText can
    // show the number.
    EngineError e(Kind::RunFailed, crashed ? engine + QStringLiteral(" crashed")
                                           : QStringLiteral("%1 failed (exit %2)").arg(engine).arg(exitCode));
    e.name_ = engine;
    e.exitCode_ = exitCode;
    e.crashed_ = crashed;
    return e;
}

EngineError EngineError::notStarted(const QString& program, const QString& reason) {
    // An empty reason is replaced in the description only; reason_ keeps the empty string.
    EngineError e(Kind::NotStarted, program + QStringLiteral(": ") +
                                        (reason.isEmpty() ? QStringLiteral("could not be started") : reason));
    e.name_ = program;
    e.reason_ = reason;
    return e;
}

std::optional<QString> EngineError::bodyText() const {
    return Utf8::decode(body_);
}

QString EngineError::exitText() const {
    return QStringLiteral("%1 failed (exit %2)").arg(name_).arg(exitCode_);
}
