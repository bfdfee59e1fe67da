// history.json as read at start, and what a save writes back.
#include "FuzzSupport.h"
#include "core/TranscriptionHistory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json = FuzzSupport::bytes(data, size);
    const auto entries = TranscriptionHistory::decode(json);
    // The direct reader of the written layout values a file as the general one does.
    const auto general = TranscriptionHistory::decodeAnyLayout(json);
    FUZZ_CHECK(entries.has_value() == general.has_value());
    if (entries) {
        FUZZ_CHECK(TranscriptionHistory::encode(*entries) == TranscriptionHistory::encode(*general));
        for (qsizetype i = 0; i < entries->size(); ++i) {
            const TranscriptionEntry& a = entries->at(i);
            const TranscriptionEntry& b = general->at(i);
            FUZZ_CHECK(a.id == b.id && a.timestamp == b.timestamp && a.rawText == b.rawText &&
                       a.polishedText == b.polishedText && a.mode == b.mode && a.wordCount == b.wordCount);
        }
        for (const TranscriptionEntry& e : *entries) {
            FUZZ_CHECK(e.wordCount >= 0);
            FUZZ_CHECK(e.wordCount <= e.polishedText.size());
        }
        // What a save writes reads back as the same history.
        const QByteArray saved = TranscriptionHistory::encode(*entries);
        const auto again = TranscriptionHistory::decode(saved);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->size() == entries->size());
        FUZZ_CHECK(TranscriptionHistory::encode(*again) == saved);
    }
    // The store itself over the same bytes, with its counts (for one input
    // in eight: the file round trip is slow).
    if (size % 8 != 0) return 0;
    const QString path = FuzzSupport::workDir() + QStringLiteral("/history.json");
    FuzzSupport::writeFile(path, json);
    TranscriptionHistory history(path);
    FUZZ_CHECK(history.totalCount() == (entries ? entries->size() : 0));
    FUZZ_CHECK(history.todayWordCount() >= 0);
    FUZZ_CHECK(history.totalWordCount() >= history.todayWordCount());
    return 0;
}
