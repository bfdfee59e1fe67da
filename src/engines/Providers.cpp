/*
 * Holds the fixed table of engine providers, a cloud row and a local row for each of
 * speech-to-text and text generation, and answers lookups by id or kind. A Provider turns a key
 * and timeouts into an EngineSetup from its address and default model, and builds an engine
 * through whichever builder its row holds. chosen falls back to the kind's cloud provider when the
 * setting names an unknown id or a provider of the other kind.
 */
#include "engines/Providers.h"

#include "engines/AnthropicTextGeneration.h"
#include "engines/GroqSpeechToText.h"
#include "engines/LocalWhisperSpeechToText.h"
#include "engines/OllamaTextGeneration.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"
#include "platform/Endpoints.h"

EngineSetup Provider::setup(QByteArray key, HttpTimeouts timeouts) const {
    return {address(), std::move(key), defaultModel, timeouts};
}

std::unique_ptr<SpeechToText> Provider::speechToText(const EngineSetup& setup) const {
    // Each row sets only the builder of its own kind, so asking for the other kind of engine gives
    // nullptr rather than failing.
    return buildSpeechToText ? buildSpeechToText(setup) : nullptr;
}

std::unique_ptr<TextGeneration> Provider::textGeneration(const EngineSetup& setup) const {
    return buildTextGeneration ? buildTextGeneration(setup) : nullptr;
}

namespace Providers {

const QList<Provider>& all() {
    // A function-local static, built on the first call; the references returned here and the
    // pointers from find stay valid for the rest of the program. Addresses are stored as callables
    // rather than fixed values, and the local speech row's address is the interpreter path, which
    // LocalWhisperSpeechToText::build takes as its interpreter.
    static const QList<Provider> table{
        {QStringLiteral("groq"), EngineKind::SpeechToText, QStringLiteral("Groq"), false,
         QStringLiteral("groqApiKey"), QUrl(QStringLiteral("https://console.groq.com/keys")),
         QStringLiteral("console.groq.com"), QStringLiteral("whisper-large-v3"),
         [] { return Endpoints::get().groq; }, false, &GroqSpeechToText::build, nullptr},
        {QStringLiteral("local"), EngineKind::SpeechToText, QStringLiteral("Local"), true, QString(), QUrl(),
         QString(), LocalSpeechProfile::modelName(), &LocalWhisperSpeechToText::environmentInterpreter, true,
         &LocalWhisperSpeechToText::build, nullptr},
        {QStringLiteral("anthropic"), EngineKind::TextGeneration, QStringLiteral("Claude"), false,
         QStringLiteral("anthropicApiKey"),
         QUrl(QStringLiteral("https://console.anthropic.com/settings/keys")),
         QStringLiteral("console.anthropic.com"), QStringLiteral("claude-haiku-4-5-20251001"),
         [] { return Endpoints::get().anthropic; }, false, nullptr, &AnthropicTextGeneration::build},
        {QStringLiteral("ollama"), EngineKind::TextGeneration, QStringLiteral("Ollama"), true, QString(),
         QUrl(), QString(), LocalSetupService::defaultModel(), [] { return Endpoints::get().ollama; }, false,
         nullptr, &OllamaTextGeneration::build},
    };
    return table;
}

QList<Provider> ofKind(EngineKind kind) {
    QList<Provider> out;
    // Keeps table order, so speech-to-text lists groq before local.
    for (const Provider& p : all())
        if (p.kind == kind) out.append(p);
    return out;
}

const Provider* find(const QString& id) {
    for (const Provider& p : all())
        if (p.id == id) return &p;
    return nullptr;
}

const Provider& chosen(EngineKind kind, const QString& setting) {
    // For example, chosen(TextGeneration, "groq") finds the groq row, but its kind is
    // speech-to-text, so the Claude row is returned; an empty or unknown setting gives the same
    // result.
    const Provider* p = find(setting);
    return p && p->kind == kind ? *p : cloudOf(kind);
}

const Provider& cloudOf(EngineKind kind) {
    for (const Provider& p : all())
        if (p.kind == kind && !p.isLocal) return p;
    return all().first(); // every kind has a row of each
}

const Provider& localOf(EngineKind kind) {
    for (const Provider& p : all())
        if (p.kind == kind && p.isLocal) return p;
    return all().first(); // every kind has a row of each
}

} // namespace Providers
