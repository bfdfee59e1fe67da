#pragma once

#include "core/SearchResult.h"

#include <QString>

// What the voice-search panel shows. The controller drives it; the panel's
// manager (SearchPanelState) renders it.
struct SearchPanelState {
    enum class Kind { Searching, Result, Error, Hidden, Listening };
    Kind kind = Kind::Hidden;
    QString query;       // Searching
    SearchResult result; // Result
    QString message;     // Error

    static SearchPanelState searching(const QString& q) { return {Kind::Searching, q, {}, {}}; }
    static SearchPanelState resultOf(const SearchResult& r) { return {Kind::Result, {}, r, {}}; }
    static SearchPanelState error(const QString& m) { return {Kind::Error, {}, {}, m}; }
    static SearchPanelState hidden() { return {Kind::Hidden, {}, {}, {}}; }
    static SearchPanelState listening() { return {Kind::Listening, {}, {}, {}}; }

    bool operator==(const SearchPanelState&) const = default;
};
