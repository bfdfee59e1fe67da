#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

// The query items of a URL as a map from name to value, decoded once by the
// usual query rules ("+" stays a plus sign). Items without "=" are dropped; an
// item with an empty value stays. When a name repeats, the first one counts.
// Nothing when the URL has no query.
std::optional<QHash<QString, QString>> queryItems(const QUrl& url);
