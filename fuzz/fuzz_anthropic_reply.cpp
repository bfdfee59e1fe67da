// An Anthropic Messages reply, as the polisher and the file summary read it.
#include "FuzzSupport.h"
#include "base/PeerFormats.h"
#include "base/SystemError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QJsonDocument doc;
    try {
        doc = PeerFormats::parseJson(FuzzSupport::bytes(data, size));
    } catch (const SystemError&) {
        return 0; // not JSON: the caller's error
    }
    const auto first = PeerFormats::anthropicFirstBlockText(doc);
    const auto text = PeerFormats::anthropicTextBlock(doc);
    if (first) FUZZ_CHECK(doc.isObject());
    if (text) FUZZ_CHECK(doc.isObject());
    return 0;
}
