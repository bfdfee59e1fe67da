#pragma once

#include <QString>

#include <optional>

// One numbered web result behind a voice-search answer.
struct SearchSource {
    QString title;
    QString url; // the page address as text
    std::optional<QString> thumbnail;

    bool operator==(const SearchSource&) const = default;
};
