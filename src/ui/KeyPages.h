#pragma once

#include <QString>
#include <QUrl>

// The vendors' pages where a user gets a service key, and the short form a link shows.
namespace KeyPages {
inline QUrl groq() {
    return QUrl(QStringLiteral("https://console.groq.com/keys"));
}
inline QString groqShort() {
    return QStringLiteral("console.groq.com");
}
inline QUrl anthropic() {
    return QUrl(QStringLiteral("https://console.anthropic.com/settings/keys"));
}
inline QString anthropicShort() {
    return QStringLiteral("console.anthropic.com");
}
inline QUrl braveSearch() {
    return QUrl(QStringLiteral("https://brave.com/search/api/"));
}
inline QString braveSearchShort() {
    return QStringLiteral("brave.com/search/api");
}
} // namespace KeyPages
