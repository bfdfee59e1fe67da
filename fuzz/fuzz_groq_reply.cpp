// A Groq transcription reply of status 200 (response_format "text").
#include "FuzzSupport.h"
#include "engines/GroqSpeechToText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = GroqSpeechToText::readText(FuzzSupport::bytes(data, size));
    FUZZ_CHECK(text == text.trimmed());
    return 0;
}
