// A Brave web-search reply: results and images as the voice search takes them.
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
    const PeerFormats::BraveResults r = PeerFormats::braveResults(doc, 6, 3, 4);
    FUZZ_CHECK(r.results.size() <= 6);
    FUZZ_CHECK(r.images.size() <= 3 + 6);
    return 0;
}
