// An Anthropic Messages reply, as the polisher, the file summary and the search read it.
#include "FuzzSupport.h"
#include "engines/AnthropicTextGeneration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!FuzzSupport::json(data, size)) return 0;
    const TextAnswer answer = AnthropicTextGeneration::readReply(FuzzSupport::bytes(data, size));
    if (answer.text || answer.strictText || answer.leadingText || answer.errorMessage)
        FUZZ_CHECK(answer.isObject);
    return 0;
}
