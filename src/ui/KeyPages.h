#pragma once

#include <QString>
#include <QUrl>

// The page where a user gets the web search's key, and the short form a link
// shows (the engines' key pages are in their providers table).
namespace KeyPages {
inline QUrl braveSearch() {
    return QUrl(QStringLiteral("https://brave.com/search/api/"));
}
inline QString braveSearchShort() {
    return QStringLiteral("brave.com/search/api");
}
} // namespace KeyPages
