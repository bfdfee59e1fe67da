#pragma once

#include "base/ServiceError.h"
#include "core/SearchResult.h"

#include <QCoroTask>
#include <QString>

// A failure of the voice search; the description is shown to the user as it is.
class SearchError : public ServiceError {
  public:
    explicit SearchError(const QString& description) : ServiceError(description) {}
};

// The voice-search back end: web results plus a language-model answer.
// Holds no state.
class SearchService {
  public:
    static SearchService& shared();

    // Throws SearchError (or the transport's own error) on failure.
    QCoro::Task<SearchResult> search(QString query);
};
