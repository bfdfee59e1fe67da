#pragma once

#include <QString>

#include <stdexcept>

// Failures of the speech-to-text client; what() and description() hold the
// user-facing text (UTF-8 in what()).
class TranscriberError : public std::runtime_error {
  public:
    enum class Case { apiError, localError, noApiKey, localNotSetup };

    static TranscriberError apiError(const QString& message) { return {Case::apiError, message}; }
    static TranscriberError localError(const QString& message) { return {Case::localError, message}; }
    static TranscriberError noApiKey() { return {Case::noApiKey, {}}; }
    static TranscriberError localNotSetup() { return {Case::localNotSetup, {}}; }

    Case errorCase() const { return case_; }
    QString message() const { return message_; }
    QString description() const { return describe(case_, message_); }

  private:
    TranscriberError(Case c, const QString& message)
        : std::runtime_error(describe(c, message).toStdString()), case_(c), message_(message) {}
    static QString describe(Case c, const QString& message);

    Case case_;
    QString message_;
};
