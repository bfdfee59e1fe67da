#pragma once

#include "search/SearchResult.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

// A failure of the voice search; the description is shown to the user as it is.
class SearchError : public std::runtime_error {
  public:
    explicit SearchError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    QString description() const { return description_; }

  private:
    QString description_;
};

// The voice-search back end: web results plus a language-model answer.
// Holds no state.
class SearchService {
  public:
    static SearchService& shared();

    // Throws SearchError (or the transport's own error) on failure.
    QCoro::Task<SearchResult> search(QString query);
};
