#pragma once

#include <QString>

#include <stdexcept>

// A failure below the services (a file, a child process, a JSON reader),
// passed on to the caller as it happened, with a description for the user.
class SystemError : public std::runtime_error {
  public:
    enum class Kind { File, Process, Json };
    SystemError(Kind kind, const QString& description)
        : std::runtime_error(description.toStdString()), kind_(kind), description_(description) {}
    Kind kind() const { return kind_; }
    QString description() const { return description_; }

  private:
    Kind kind_;
    QString description_;
};
