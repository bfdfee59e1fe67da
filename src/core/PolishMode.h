#pragma once

#include <QList>
#include <QString>

#include <optional>

// One polish mode: its prompt becomes the system prompt of the polishing
// request; no prompt means the text is pasted as transcribed.
struct PolishMode {
    QString id;
    QString label;
    QString emoji;
    std::optional<QString> prompt;
    bool isBuiltIn = false;

    bool operator==(const PolishMode&) const = default;

    // The nine built-in modes in their fixed order; index 1 ("clean") is the fallback.
    static const QList<PolishMode>& builtIn();
};

// Covers all five fields, like ==.
size_t qHash(const PolishMode& mode, size_t seed = 0);
