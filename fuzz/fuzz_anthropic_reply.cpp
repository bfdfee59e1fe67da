// An Anthropic Messages reply, as the polisher and the file summary read it.
#include "FuzzSupport.h"
#include "base/PeerFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QJsonDocument> reply = FuzzSupport::json(data, size);
    if (!reply) return 0;
    const QJsonDocument& doc = *reply;
    const auto first = PeerFormats::anthropicFirstBlockText(doc);
    const auto text = PeerFormats::anthropicTextBlock(doc);
    if (first) FUZZ_CHECK(doc.isObject());
    if (text) FUZZ_CHECK(doc.isObject());
    return 0;
}
