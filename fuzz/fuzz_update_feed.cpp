// The update feed ("latest.json") as the update check reads it.
#include "FuzzSupport.h"
#include "base/PeerFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QJsonDocument> reply = FuzzSupport::json(data, size);
    if (!reply) return 0;
    const QJsonDocument& doc = *reply;
    if (PeerFormats::updateFeed(doc)) FUZZ_CHECK(doc.isObject());
    return 0;
}
