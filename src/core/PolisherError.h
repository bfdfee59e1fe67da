#pragma once

#include <QString>

#include <stdexcept>

// Failures of the polishing client; what() and description() hold the
// user-facing text (UTF-8 in what()).
class PolisherError : public std::runtime_error {
  public:
    enum class Case { apiError, ollamaError, parseError };

    static PolisherError apiError(const QString& message) { return {Case::apiError, message}; }
    static PolisherError ollamaError(const QString& message) { return {Case::ollamaError, message}; }
    static PolisherError parseError() { return {Case::parseError, {}}; }

    Case errorCase() const { return case_; }
    QString message() const { return message_; }
    QString description() const { return describe(case_, message_); }

  private:
    PolisherError(Case c, const QString& message)
        : std::runtime_error(describe(c, message).toStdString()), case_(c), message_(message) {}
    static QString describe(Case c, const QString& message);

    Case case_;
    QString message_;
};
