#include "core/PolisherService.h"

#include "base/Http.h"
#include "base/Utf8.h"
#include "core/AppSettings.h"
#include "engines/AnthropicTextGeneration.h"
#include "engines/OllamaTextGeneration.h"
#include "engines/Providers.h"
#include "platform/Endpoints.h"

namespace {
constexpr int maxTokens = 1024;

TextRequest polishRequest(const QString& text, const QString& system) {
    return {system, {{QStringLiteral("user"), text}}, maxTokens, std::nullopt};
}
} // namespace

PolisherService& PolisherService::shared() {
    static PolisherService service;
    return service;
}

QCoro::Task<QString> PolisherService::polish(QString text, PolishMode mode, QString extraContext) {
    if (!mode.prompt) co_return text;
    QString system = *mode.prompt;
    if (!extraContext.isEmpty()) system += QLatin1Char('\n') + extraContext;
    if (Providers::chosen(EngineKind::TextGeneration, AppSettings::shared().polishProvider()).isLocal)
        co_return co_await polishOllama(std::move(text), std::move(system));
    co_return co_await polishClaude(std::move(text), std::move(system));
}

QCoro::Task<QString> PolisherService::polishClaude(QString text, QString system) {
    const QByteArray key = AppSettings::shared().anthropicApiKey().toUtf8();
    if (key.isEmpty()) co_return text;
    if (!Http::isSafeHeaderValue(key))
        throw PolisherError::apiError(
            QStringLiteral("the API key contains a line break; enter it again in Settings"));

    AnthropicTextGeneration engine(Endpoints::get().anthropic, key,
                                   Providers::defaultOf(EngineKind::TextGeneration).defaultModel,
                                   anthropicTimeout);
    TextRequest request = polishRequest(text, system);
    const TextReply reply = co_await engine.generate(std::move(request));
    if (reply.status != 200)
        throw PolisherError::apiError(Utf8::decode(reply.body).value_or(QStringLiteral("Unknown error")));
    const std::optional<QString> answer = engine.read(reply.body).strictText;
    if (!answer) throw PolisherError::parseError();
    co_return answer->trimmed();
}

QCoro::Task<QString> PolisherService::polishOllama(QString text, QString system) {
    OllamaTextGeneration engine(Endpoints::get().ollama,
                                Providers::localOf(EngineKind::TextGeneration).defaultModel, ollamaTimeout);
    TextRequest request = polishRequest(text, system);
    // Low temperature: the rewrite stays close to what was said.
    request.temperature = 0.1;
    const TextReply reply = co_await engine.generate(std::move(request));
    if (reply.status != 200)
        throw PolisherError::ollamaError(
            Utf8::decode(reply.body).value_or(QStringLiteral("Ollama not responding")));
    const std::optional<QString> answer = engine.read(reply.body).strictText;
    if (!answer) throw PolisherError::parseError();
    co_return answer->trimmed();
}
