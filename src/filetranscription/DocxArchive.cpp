/*
 * Finds the size that a ZIP archive's central directory lists for one member, reading only the
 * directory and never inflating any data. findDirectory finds the end record at the file's tail.
 * When that record's 32-bit fields are saturated, it follows the zip64 locator to the zip64 end
 * record. uncompressedSize then reads the whole listing and walks its entries, and zip64Size
 * recovers a size that an entry marks as too large for 32 bits. Every read of the device goes
 * through readAt, so a truncated archive yields nothing rather than garbage.
 */
#include "filetranscription/DocxArchive.h"

#include <algorithm>

namespace {
// These are the signatures of the records read here, as little-endian 32-bit values at each
// record's start.
constexpr quint32 endOfDirectory = 0x06054b50;
constexpr quint32 zip64Locator = 0x07064b50;
constexpr quint32 zip64End = 0x06064b50;
constexpr quint32 directoryEntry = 0x02014b50;
// This is the fixed part of the end record; a comment of up to maxComment bytes may follow it, so
// the record lies within the last 22 + 65535 bytes.
constexpr qint64 endRecordSize = 22;
constexpr qint64 maxComment = 0xffff;
// A listing larger than this is no document's: not read.
constexpr quint64 maxDirectorySize = 64 * 1024 * 1024;

// The format stores integers low byte first; the wider readers join two halves, e.g. bytes 01 00
// 02 00 give u32 = 0x00020001.
quint16 u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint16(b[0] | (b[1] << 8));
}
quint32 u32(const char* p) {
    return quint32(u16(p)) | (quint32(u16(p + 2)) << 16);
}
quint64 u64(const char* p) {
    return quint64(u32(p)) | (quint64(u32(p + 4)) << 32);
}

// Gives exactly length bytes at offset, or nothing. Writing the test as length > size - offset
// keeps offset + length from overflowing, e.g. offset 2^64-1 with length 2 is refused rather than
// wrapped.
std::optional<QByteArray> readAt(QIODevice& file, quint64 offset, quint64 length) {
    if (offset > quint64(file.size()) || length > quint64(file.size()) - offset) return std::nullopt;
    if (!file.seek(qint64(offset))) return std::nullopt;
    QByteArray bytes = file.read(qint64(length));
    // A short read counts as failure, so callers may index the bytes up to length without further
    // checks.
    if (quint64(bytes.size()) != length) return std::nullopt;
    return bytes;
}

struct Directory {
    quint64 offset = 0;
    quint64 size = 0;
};

// The end record is the last one whose comment length reaches the file's end.
std::optional<Directory> findDirectory(QIODevice& file) {
    const qint64 size = file.size();
    if (size < endRecordSize) return std::nullopt;
    // The tail spans at most the end record plus the longest comment; a file smaller than that is
    // read whole.
    const qint64 tailLength = std::min(size, endRecordSize + maxComment);
    const std::optional<QByteArray> tail = readAt(file, quint64(size - tailLength), quint64(tailLength));
    if (!tail) return std::nullopt;
    // Scanning backward finds the last candidate first, and the comment-length check rejects a
    // signature that only appears inside a comment. Example: for a 100-byte file with no comment,
    // only i = 78 matches, since 78 + 22 + 0 = 100.
    for (qint64 i = tailLength - endRecordSize; i >= 0; --i) {
        const char* p = tail->constData() + i;
        if (u32(p) != endOfDirectory || i + endRecordSize + u16(p + 20) != tailLength) continue;
        Directory d{u32(p + 16), u32(p + 12)};
        // 0xffffffff in either field means the true value is held only by the zip64 end record.
        if (d.offset != 0xffffffff && d.size != 0xffffffff) return d;
        // Zip64: the locator stands just before the end record.
        const qint64 locatorAt = size - tailLength + i - 20;
        // A locator that would start before the file's beginning leaves no zip64 record to read.
        if (locatorAt < 0) return std::nullopt;
        const std::optional<QByteArray> locator = readAt(file, quint64(locatorAt), 20);
        if (!locator || u32(locator->constData()) != zip64Locator) return std::nullopt;
        // The locator holds the absolute offset of the zip64 end record; readAt refuses an offset
        // past the file.
        const std::optional<QByteArray> end = readAt(file, u64(locator->constData() + 8), 56);
        if (!end || u32(end->constData()) != zip64End) return std::nullopt;
        return Directory{u64(end->constData() + 48), u64(end->constData() + 40)};
    }
    // No signature had a comment length reaching the end, so the file is not an archive this can
    // read.
    return std::nullopt;
}

// The zip64 extra field holds the sizes that the entry marks with 0xffffffff.
std::optional<quint64> zip64Size(const char* extra, quint16 length, bool hasSize) {
    // Walks the extra field's blocks of id, length and data. A block running past the field ends
    // the search with nothing.
    for (quint32 at = 0; at + 4 <= length;) {
        const quint16 id = u16(extra + at);
        const quint16 dataLength = u16(extra + at + 2);
        if (at + 4 + dataLength > length) return std::nullopt;
        if (id == 0x0001) {
            // The uncompressed size comes first in this block, so eight bytes must be there.
            if (!hasSize || dataLength < 8) return std::nullopt;
            return u64(extra + at + 4);
        }
        at += 4 + dataLength;
    }
    return std::nullopt;
}
} // namespace

namespace DocxArchive {

std::optional<quint64> uncompressedSize(QIODevice& archive, const QByteArray& member) {
    const std::optional<Directory> directory = findDirectory(archive);
    // The cap is checked before readAt, so nothing is allocated for an oversized listing.
    if (!directory || directory->size > maxDirectorySize) return std::nullopt;
    const std::optional<QByteArray> listing = readAt(archive, directory->offset, directory->size);
    if (!listing) return std::nullopt;

    std::optional<quint64> largest;
    const char* const data = listing->constData();
    const quint64 total = quint64(listing->size());
    constexpr quint64 headerSize = 46;
    // Each entry is a 46-byte header followed by its name, extra field and comment. A bad
    // signature or an entry overrunning the listing ends the walk and keeps what was found so far.
    for (quint64 at = 0; at + headerSize <= total;) {
        const char* p = data + at;
        if (u32(p) != directoryEntry) break;
        const quint16 nameLength = u16(p + 28);
        const quint16 extraLength = u16(p + 30);
        const quint16 commentLength = u16(p + 32);
        const quint64 next = at + headerSize + nameLength + extraLength + commentLength;
        if (next > total) break;
        // Names compare byte for byte, so case and path form must match exactly.
        if (QByteArray::fromRawData(p + headerSize, nameLength) == member) {
            std::optional<quint64> size = u32(p + 24);
            if (*size == 0xffffffff) size = zip64Size(p + headerSize + nameLength, extraLength, true);
            // A size the listing does not give counts as too large.
            largest = std::max(largest.value_or(0), size.value_or(~quint64(0)));
        }
        at = next;
    }
    // This is nothing when no entry bears that name, even though the listing was read.
    return largest;
}

} // namespace DocxArchive
