#pragma once

#include "base/PeerFormats.h"

#include "core/SearchResult.h"
#include "search/SearchError.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

// The voice-search back end: up to six Brave web results and four image
// addresses, and an answer from the Anthropic Messages service that cites the
// numbered results at the depth chosen in the settings. Holds no state.
// Fails with SearchError, NetworkError (transport) or SystemError (a reply
// that is not JSON).
class SearchService {
  public:
    static SearchService& shared();

    QCoro::Task<SearchResult> search(QString query);

    // Idle timeouts of the two requests and the time each may take in all,
    // well above what a working peer needs, a detailed answer included (tests
    // shorten them).
    std::chrono::milliseconds braveTimeout{10000};
    std::chrono::milliseconds anthropicTimeout{30000};
    std::chrono::milliseconds braveTimeLimit{60000};
    std::chrono::milliseconds anthropicTimeLimit{300000};

  private:
    using BraveResult = PeerFormats::BraveResult;
    QCoro::Task<std::pair<QList<BraveResult>, QStringList>> braveSearch(QString query);
    QCoro::Task<QString> summarizeWithClaude(QString query, QList<BraveResult> results, QString depth);
};
