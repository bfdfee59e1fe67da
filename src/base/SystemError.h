#pragma once

#include "base/ServiceError.h"

// A failure below the services (a file, a child process, a JSON reader),
// passed on to the caller as it happened, with a description for the user.
class SystemError : public ServiceError {
  public:
    enum class Kind { File, Process, Json };
    SystemError(Kind kind, const QString& description) : ServiceError(description), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};
