#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

// Shared set-up of the fuzz targets: a private folder for the app's files and
// a check that aborts (a crash libFuzzer reports) when an invariant breaks.
namespace FuzzSupport {
// Installs a Locations whose folders live in one private temporary folder.
void init();
QString workDir();
inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}
// The input read as a peer's JSON reply; nothing when it is no JSON (the
// caller's error, not the reader's).
std::optional<QJsonDocument> json(const uint8_t* data, size_t size);
// Writes `bytes` to `path` (replacing it).
void writeFile(const QString& path, const QByteArray& bytes);
} // namespace FuzzSupport

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                   \
            abort();                                                                                         \
        }                                                                                                    \
    } while (0)
