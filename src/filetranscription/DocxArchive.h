#pragma once

#include <QByteArray>
#include <QIODevice>

#include <optional>

// What a .docx package's central directory (the archive's listing) says about
// one member, read without unpacking anything.
namespace DocxArchive {
// The largest uncompressed size listed for `member` (a name may repeat);
// nothing when the listing cannot be read or does not name it.
std::optional<quint64> uncompressedSize(QIODevice& archive, const QByteArray& member);
} // namespace DocxArchive
