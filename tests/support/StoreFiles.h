#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers for tests of the JSON stores (history.json, custom_modes.json).
namespace StoreFiles {
QByteArray read(const QString& path);
void write(const QString& path, const QByteArray& bytes);
// Files beside `path` whose names start with "<name>.unreadable-".
QStringList asideFiles(const QString& path);
// Adds QTest rows (column "bytes", QByteArray) of files that must not load, built
// from `validFile` (a valid file of the store with at least one element) and
// `element` (one valid element): truncated, not JSON, other top-level shapes,
// invalid UTF-8, and a 50 MB file cut off at its end.
void addUnreadableRows(const QByteArray& validFile, const QByteArray& element);
} // namespace StoreFiles
