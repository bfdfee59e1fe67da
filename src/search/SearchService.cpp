#include "search/SearchService.h"

SearchService& SearchService::shared() {
    static SearchService instance;
    return instance;
}

QCoro::Task<SearchResult> SearchService::search(QString query) {
    Q_UNUSED(query);
    // The web search and answer are not built yet; say so rather than pretend.
    throw SearchError(QStringLiteral("Voice search is not available yet"));
    co_return SearchResult{};
}
