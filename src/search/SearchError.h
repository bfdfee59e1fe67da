#pragma once

#include "base/ServiceError.h"

#include <QString>

// Failures of the voice search; the description is shown to the user as it is.
class SearchError : public ServiceError {
  public:
    enum class Case { noApiKey, parseError };

    // A refused or missing key (Brave's or the one behind a Claude error
    // object); the message is the whole description.
    static SearchError noApiKey(const QString& message) { return {Case::noApiKey, message}; }
    // The answer holds no usable text.
    static SearchError parseError() { return {Case::parseError, QStringLiteral("Could not parse response")}; }

    Case errorCase() const { return case_; }

  private:
    SearchError(Case c, const QString& description) : ServiceError(description), case_(c) {}
    Case case_;
};
