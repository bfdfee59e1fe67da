#include "core/PolisherService.h"

#include "base/Http.h"
#include "base/Utf8.h"
#include "core/AppSettings.h"
#include "engines/Providers.h"

namespace {
constexpr int maxTokens = 1024;

// What this service does apart on the cloud model and on the local one.
struct Use {
    HttpTimeouts timeouts;
    std::optional<double> temperature;
    PolisherError (*refused)(const QString&); // a refusal in this service's words
    QString unreadableRefusal;                // what it says of a refusal that is not UTF-8
};
} // namespace

PolisherService& PolisherService::shared() {
    static PolisherService service;
    return service;
}

QCoro::Task<QString> PolisherService::polish(QString text, PolishMode mode, QString extraContext) {
    if (!mode.prompt) co_return text;
    QString system = *mode.prompt;
    if (!extraContext.isEmpty()) system += QLatin1Char('\n') + extraContext;

    const Provider& provider = AppSettings::shared().polishingProvider();
    const QByteArray key = AppSettings::shared().keyOf(provider).toUtf8();
    // Without its key the cloud model is not asked: the text stays as said.
    if (provider.needsKey() && key.isEmpty()) co_return text;
    if (!Http::isSafeHeaderValue(key))
        throw PolisherError::apiError(
            QStringLiteral("the API key contains a line break; enter it again in Settings"));

    // A low temperature on this machine: the rewrite stays close to what was said.
    const HttpTimeouts cloud(anthropicTimeout, anthropicTimeLimit), local(ollamaTimeout, ollamaTimeLimit);
    const PerPlace<Use> uses{
        {cloud, std::nullopt, &PolisherError::apiError, QStringLiteral("Unknown error")},
        {local, 0.1, &PolisherError::ollamaError, QStringLiteral("Ollama not responding")}};
    const Use& use = uses.of(provider);
    const std::unique_ptr<TextGeneration> engine = provider.textGeneration(provider.setup(key, use.timeouts));
    TextRequest request{system, {{QStringLiteral("user"), text}}, maxTokens, use.temperature};
    const TextReply reply = co_await engine->generate(std::move(request));
    if (reply.status != 200) throw use.refused(Utf8::decode(reply.body).value_or(use.unreadableRefusal));
    const std::optional<QString> answer = engine->read(reply.body).strictText;
    if (!answer) throw PolisherError::parseError();
    co_return answer->trimmed();
}
