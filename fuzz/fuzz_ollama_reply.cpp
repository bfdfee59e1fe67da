// An Ollama chat reply, and its model list.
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
    if (PeerFormats::ollamaMessageContent(doc)) FUZZ_CHECK(doc.isObject());
    if (PeerFormats::ollamaListsModel(doc, QStringLiteral("qwen2.5:3b"))) FUZZ_CHECK(doc.isObject());
    PeerFormats::ollamaListsModel(doc, QString());
    return 0;
}
