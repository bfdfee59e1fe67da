/*
 * Speech-to-text failures carry a case, the raw message and a description that describe builds
 * once and passes to ServiceError. The private constructor means instances come only from the four
 * factories. noApiKey and localNotSetup carry an empty message.
 */
#pragma once

#include "base/ServiceError.h"

#include <QString>

// Failures of the speech-to-text client.
class TranscriberError : public ServiceError {
  public:
    enum class Case { apiError, localError, noApiKey, localNotSetup };

    static TranscriberError apiError(const QString& message) { return {Case::apiError, message}; }
    static TranscriberError localError(const QString& message) { return {Case::localError, message}; }
    static TranscriberError noApiKey() { return {Case::noApiKey, {}}; }
    static TranscriberError localNotSetup() { return {Case::localNotSetup, {}}; }

    Case errorCase() const { return case_; }
    QString message() const { return message_; }

  private:
    TranscriberError(Case c, const QString& message)
        : ServiceError(describe(c, message)), case_(c), message_(message) {}
    static QString describe(Case c, const QString& message);

    Case case_;
    QString message_;
};
