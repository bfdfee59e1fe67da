#include "engines/Providers.h"

#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"

namespace Providers {

const QList<Provider>& all() {
    static const QList<Provider> table{
        {QStringLiteral("groq"), EngineKind::SpeechToText, QStringLiteral("Groq"), false,
         QStringLiteral("groqApiKey"), QUrl(QStringLiteral("https://console.groq.com/keys")),
         QStringLiteral("console.groq.com"), QStringLiteral("whisper-large-v3")},
        {QStringLiteral("local"), EngineKind::SpeechToText, QStringLiteral("Local"), true, QString(), QUrl(),
         QString(), LocalSpeechProfile::modelName()},
        {QStringLiteral("anthropic"), EngineKind::TextGeneration, QStringLiteral("Claude"), false,
         QStringLiteral("anthropicApiKey"),
         QUrl(QStringLiteral("https://console.anthropic.com/settings/keys")),
         QStringLiteral("console.anthropic.com"), QStringLiteral("claude-haiku-4-5-20251001")},
        {QStringLiteral("ollama"), EngineKind::TextGeneration, QStringLiteral("Ollama"), true, QString(),
         QUrl(), QString(), LocalSetupService::defaultModel()},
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
    return p && p->kind == kind ? *p : defaultOf(kind);
}

const Provider& defaultOf(EngineKind kind) {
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
