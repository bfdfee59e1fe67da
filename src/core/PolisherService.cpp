#include "core/PolisherService.h"

#include "base/Http.h"
#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "base/Utf8.h"
#include "core/AppSettings.h"

#include <QJsonArray>

PolisherService& PolisherService::shared() {
    static PolisherService service;
    return service;
}

QCoro::Task<QString> PolisherService::polish(QString text, PolishMode mode, QString extraContext) {
    if (!mode.prompt) co_return text;
    QString system = *mode.prompt;
    if (!extraContext.isEmpty()) system += QLatin1Char('\n') + extraContext;
    if (AppSettings::shared().polishProvider() == QLatin1String("ollama"))
        co_return co_await polishOllama(std::move(text), std::move(system));
    co_return co_await polishClaude(std::move(text), std::move(system));
}

QJsonObject PolisherService::claudeRequest(const QString& text, const QString& system) {
    return {
        {QStringLiteral("model"), QStringLiteral("claude-haiku-4-5-20251001")},
        {QStringLiteral("max_tokens"), 1024},
        {QStringLiteral("system"), system},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), text}}}},
    };
}

QJsonObject PolisherService::ollamaRequest(const QString& text, const QString& system) {
    return {
        {QStringLiteral("model"), QStringLiteral("qwen2.5:3b")},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                         {QStringLiteral("content"), system}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}},
         }},
        {QStringLiteral("stream"), false},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("temperature"), 0.1}, {QStringLiteral("num_predict"), 1024}}},
    };
}

QCoro::Task<QString> PolisherService::polishClaude(QString text, QString system) {
    const QByteArray key = AppSettings::shared().anthropicApiKey().toUtf8();
    if (key.isEmpty()) co_return text;
    if (!Http::isSafeHeaderValue(key))
        throw PolisherError::apiError(
            QStringLiteral("the API key contains a line break; enter it again in Settings"));

    const HttpReply reply =
        co_await PeerRequests::anthropicMessages(key, claudeRequest(text, system), anthropicTimeout);
    if (reply.status != 200)
        throw PolisherError::apiError(Utf8::decode(reply.body).value_or(QStringLiteral("Unknown error")));

    const std::optional<QString> answer =
        PeerFormats::anthropicFirstBlockText(PeerFormats::parseJson(reply.body));
    if (!answer) throw PolisherError::parseError();
    co_return answer->trimmed();
}

QCoro::Task<QString> PolisherService::polishOllama(QString text, QString system) {
    const HttpReply reply = co_await PeerRequests::ollamaChat(ollamaRequest(text, system), ollamaTimeout);
    if (reply.status != 200)
        throw PolisherError::ollamaError(
            Utf8::decode(reply.body).value_or(QStringLiteral("Ollama not responding")));

    const std::optional<QString> answer =
        PeerFormats::ollamaMessageContent(PeerFormats::parseJson(reply.body));
    if (!answer) throw PolisherError::parseError();
    co_return answer->trimmed();
}
