// A Brave web-search reply: results and images as the voice search takes them.
#include "FuzzSupport.h"
#include "base/PeerFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QJsonDocument> reply = FuzzSupport::json(data, size);
    if (!reply) return 0;
    const QJsonDocument& doc = *reply;
    const PeerFormats::BraveResults r = PeerFormats::braveResults(doc, 6, 3, 4);
    FUZZ_CHECK(r.results.size() <= 6);
    FUZZ_CHECK(r.images.size() <= 3 + 6);
    return 0;
}
