#pragma once

#include "core/SearchSource.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a voice search hands to its panel: the question, the Markdown answer
// citing the sources as [1], [2]..., the sources in that order and image addresses.
struct SearchResult {
    QString query;
    QString answer;
    QList<SearchSource> sources;
    QStringList images;

    bool operator==(const SearchResult&) const = default;
};
