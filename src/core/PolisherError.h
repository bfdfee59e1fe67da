/*
 * A ServiceError with one of three cases, built only through the static factories, which keep the
 * raw message apart and hand ServiceError the described text; a parse error carries an empty
 * message.
 */
#pragma once

#include "base/ServiceError.h"

#include <QString>

// Failures of the polishing client.
class PolisherError : public ServiceError {
  public:
    enum class Case { apiError, ollamaError, parseError };

    static PolisherError apiError(const QString& message) { return {Case::apiError, message}; }
    static PolisherError ollamaError(const QString& message) { return {Case::ollamaError, message}; }
    static PolisherError parseError() { return {Case::parseError, {}}; }

    Case errorCase() const { return case_; }
    QString message() const { return message_; }

  private:
    PolisherError(Case c, const QString& message)
        : ServiceError(describe(c, message)), case_(c), message_(message) {}
    static QString describe(Case c, const QString& message);

    Case case_;
    QString message_;
};
