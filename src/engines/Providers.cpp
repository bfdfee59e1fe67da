#include "engines/Providers.h"

#include "engines/AnthropicTextGeneration.h"
#include "engines/GroqSpeechToText.h"
#include "engines/LocalWhisperSpeechToText.h"
#include "engines/OllamaTextGeneration.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"
#include "platform/Endpoints.h"

namespace {
std::unique_ptr<SpeechToText> groq(const EngineSetup& s) {
    return std::make_unique<GroqSpeechToText>(s.address, s.key, s.model, s.idleTimeout);
}
// A local run has no time limit of its own.
std::unique_ptr<SpeechToText> localWhisper(const EngineSetup& s) {
    return std::make_unique<LocalWhisperSpeechToText>(s.address, s.model);
}
std::unique_ptr<TextGeneration> anthropic(const EngineSetup& s) {
    return std::make_unique<AnthropicTextGeneration>(s.address, s.key, s.model, s.idleTimeout);
}
std::unique_ptr<TextGeneration> ollama(const EngineSetup& s) {
    return std::make_unique<OllamaTextGeneration>(s.address, s.model, s.idleTimeout);
}
} // namespace

EngineSetup Provider::setup(QByteArray key, std::chrono::milliseconds idleTimeout) const {
    return {address(), std::move(key), defaultModel, idleTimeout};
}

std::unique_ptr<SpeechToText> Provider::speechToText(const EngineSetup& setup) const {
    return buildSpeechToText ? buildSpeechToText(setup) : nullptr;
}

std::unique_ptr<TextGeneration> Provider::textGeneration(const EngineSetup& setup) const {
    return buildTextGeneration ? buildTextGeneration(setup) : nullptr;
}

namespace Providers {

const QList<Provider>& all() {
    static const QList<Provider> table{
        {QStringLiteral("groq"), EngineKind::SpeechToText, QStringLiteral("Groq"), false,
         QStringLiteral("groqApiKey"), QUrl(QStringLiteral("https://console.groq.com/keys")),
         QStringLiteral("console.groq.com"), QStringLiteral("whisper-large-v3"),
         [] { return Endpoints::get().groq; }, false, groq, nullptr},
        {QStringLiteral("local"), EngineKind::SpeechToText, QStringLiteral("Local"), true, QString(), QUrl(),
         QString(), LocalSpeechProfile::modelName(),
         [] { return LocalSetupService::shared().venvPythonPath(); }, true, localWhisper, nullptr},
        {QStringLiteral("anthropic"), EngineKind::TextGeneration, QStringLiteral("Claude"), false,
         QStringLiteral("anthropicApiKey"),
         QUrl(QStringLiteral("https://console.anthropic.com/settings/keys")),
         QStringLiteral("console.anthropic.com"), QStringLiteral("claude-haiku-4-5-20251001"),
         [] { return Endpoints::get().anthropic; }, false, nullptr, anthropic},
        {QStringLiteral("ollama"), EngineKind::TextGeneration, QStringLiteral("Ollama"), true, QString(),
         QUrl(), QString(), LocalSetupService::defaultModel(), [] { return Endpoints::get().ollama; }, false,
         nullptr, ollama},
    };
    return table;
}

QList<Provider> ofKind(EngineKind kind) {
    QList<Provider> out;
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
