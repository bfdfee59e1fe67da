// An Ollama chat reply, and its model list.
#include "FuzzSupport.h"
#include "base/PeerFormats.h"
#include "engines/OllamaTextGeneration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QJsonDocument> reply = FuzzSupport::json(data, size);
    if (!reply) return 0;
    const QJsonDocument& doc = *reply;
    const TextAnswer answer = OllamaTextGeneration::readReply(FuzzSupport::bytes(data, size));
    // Any text or error read from the reply must come from a JSON object.
    if (answer.text || answer.errorMessage) FUZZ_CHECK(answer.isObject);
    if (PeerFormats::ollamaListsModel(doc, QStringLiteral("qwen2.5:3b"))) FUZZ_CHECK(doc.isObject());
    // An empty model name is run only to look for crashes; its result is not checked.
    PeerFormats::ollamaListsModel(doc, QString());
    return 0;
}
