#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// The one base of the app's own failures. errorDescription() is the text for
// the user; what() holds the same text (UTF-8) for code that knows only
// std::exception. diagnostic() names the case for the debug log.
class ServiceError : public std::runtime_error {
  public:
    QString errorDescription() const { return description_; }
    virtual QString diagnostic() const { return description_; }

  protected:
    explicit ServiceError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}

  private:
    QString description_;
};

struct FailureText {
    QString description; // for the user
    QString diagnostic;  // for the debug log
};

// The texts of any caught failure: a ServiceError's own, else what(), else "Unknown error".
FailureText describeFailure(std::exception_ptr error);
inline QString describe(std::exception_ptr error) {
    return describeFailure(error).description;
}
