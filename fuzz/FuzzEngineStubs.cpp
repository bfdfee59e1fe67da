// The fuzz build compiles no coroutine (clang 14 cannot emit them with these
// flags), so the engines' requests and runs are not here: the providers table
// names their builders, which no target calls, and finds these in their place.
#include "engines/AnthropicTextGeneration.h"
#include "engines/GroqSpeechToText.h"
#include "engines/LocalWhisperSpeechToText.h"
#include "engines/OllamaTextGeneration.h"

std::unique_ptr<SpeechToText> GroqSpeechToText::build(const EngineSetup&) {
    return nullptr;
}
std::unique_ptr<SpeechToText> LocalWhisperSpeechToText::build(const EngineSetup&) {
    return nullptr;
}
QString LocalWhisperSpeechToText::environmentInterpreter() {
    return QString();
}
std::unique_ptr<TextGeneration> AnthropicTextGeneration::build(const EngineSetup&) {
    return nullptr;
}
std::unique_ptr<TextGeneration> OllamaTextGeneration::build(const EngineSetup&) {
    return nullptr;
}
