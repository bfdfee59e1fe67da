// The update feed ("latest.json") as the update check reads it.
#include "FuzzSupport.h"
#include "base/PeerFormats.h"
#include "base/SystemError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QJsonDocument doc;
    try {
        doc = PeerFormats::parseJson(FuzzSupport::bytes(data, size));
    } catch (const SystemError&) {
        return 0;
    }
    if (PeerFormats::updateFeed(doc)) FUZZ_CHECK(doc.isObject());
    return 0;
}
