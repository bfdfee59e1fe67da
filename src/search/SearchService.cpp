/*
 * Runs one voice search in two awaited steps: a Brave web search for the query, then a summary of
 * its results by the cloud text-generation provider. The two are merged into a SearchResult, with
 * the results kept as sources. braveSearch needs a stored Brave key, sends the query with a result
 * count and extra snippets, and parses the JSON reply into results and image addresses. A 401, 403
 * or 429 status becomes a key error only when the reply cannot be parsed or yields no results.
 * summarizeWithClaude uses the raw snippets when no model key is set; otherwise it builds a prompt
 * from the chosen depth and numbered results. Every failure reaches the caller as an exception
 * thrown through the coroutine.
 */
#include "search/SearchService.h"

#include "base/Http.h"
#include "base/Log.h"
#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "base/Utf8.h"
#include "core/AppSettings.h"
#include "engines/Providers.h"

#include <QJsonDocument>

namespace {

// Up to six results are requested and kept. Three and four are passed to braveResults as the
// infobox image limit and the total image limit.
constexpr qsizetype maxResults = 6;
constexpr qsizetype infoboxImages = 3;
constexpr qsizetype maxImages = 4;

// Brave answers a refused key or a spent quota with these; with no results
// such a reply must not pass for an answer.
std::optional<QString> keyOrQuotaProblem(int status) {
    // Only these three statuses map to a message. Every other status, 200 included, gives nullopt
    // and leaves the reply to the JSON parse.
    if (status == 401 || status == 403)
        return QString::fromUtf8(
                   "Brave Search refused the API key (HTTP %1): check it in Settings \u2192 API Keys")
            .arg(status);
    if (status == 429)
        return QStringLiteral(
            "Brave Search quota or rate limit reached (HTTP 429): check your Brave Search plan "
            "or try again later");
    return std::nullopt;
}

struct Depth {
    QString instruction;
    int maxTokens;
};

// Any value other than minimal or detailed, including an empty or unknown one, falls back to the
// balanced instruction with a 1024-token cap.
Depth depthFor(const QString& depth) {
    if (depth == QLatin1String("minimal"))
        return {QStringLiteral("Answer in 1-2 sentences maximum. Be extremely brief. No fluff."), 256};
    if (depth == QLatin1String("detailed"))
        return {
            QStringLiteral("Give a comprehensive, detailed answer. Use paragraphs, explain context, provide "
                           "nuance. Be thorough."),
            4096};
    return {QStringLiteral("Give a clear, concise answer in 2-4 sentences. Include key facts."), 1024};
}

} // namespace

SearchService& SearchService::shared() {
    // Function-local static: built on first use, then shared by every caller.
    static SearchService instance;
    return instance;
}

QCoro::Task<SearchResult> SearchService::search(QString query) {
    Log::write(QStringLiteral("Search: ") + query);
    const auto [results, images] = co_await braveSearch(query);
    Log::write(QStringLiteral("Brave: %1 results, %2 images").arg(results.size()).arg(images.size()));
    // The depth is read when each search runs, so a change in settings applies to the next search.
    const QString answer = co_await summarizeWithClaude(query, results, AppSettings::shared().searchDepth());
    Log::write(QStringLiteral("Claude answer: ") + Utf8::firstCharacters(answer, 100) +
               QStringLiteral("..."));

    QList<SearchSource> sources;
    // Sources keep the Brave order, so source n is the result the model was told to cite as [n].
    for (const BraveResult& r : results)
        sources.append({r.title, r.url, r.thumbnail});
    co_return SearchResult{query, answer, sources, images};
}

QCoro::Task<std::pair<QList<SearchService::BraveResult>, QStringList>>
SearchService::braveSearch(QString query) {
    const QString key = AppSettings::shared().braveApiKey();
    // Checked before any request, so a missing key never leads to a network call.
    if (key.isEmpty())
        throw SearchError::noApiKey(
            QString::fromUtf8("Set Brave Search API key in Settings \u2192 API Keys"));

    QList<QPair<QString, QString>> parameters;
    parameters.append({QStringLiteral("q"), query});
    parameters.append({QStringLiteral("count"), QString::number(maxResults)});
    parameters.append({QStringLiteral("extra_snippets"), QStringLiteral("true")});
    const HttpTimeouts timeouts(braveTimeout, braveTimeLimit);
    const HttpReply reply =
        co_await PeerRequests::braveWebSearch(key.toUtf8(), std::move(parameters), timeouts);
    if (reply.status != 200) Log::write(QStringLiteral("Brave: HTTP status %1").arg(reply.status));
    // Worked out now but thrown only below, because a refusal status can still come with usable
    // results.
    const std::optional<QString> refused = keyOrQuotaProblem(reply.status);

    QJsonDocument document;
    try {
        document = PeerRequests::parseJson(reply.body);
    } catch (const ServiceError&) {
        // A refusal whose body is not JSON reports the key or quota problem instead of the parse
        // failure. Any other parse failure is rethrown unchanged.
        if (refused) throw SearchError::noApiKey(*refused);
        throw;
    }

    auto [results, images] = PeerFormats::braveResults(document, maxResults, infoboxImages, maxImages);
    // For example, a 429 reply with two parsed results returns those results, while the same reply
    // with none throws the quota message.
    if (refused && results.isEmpty()) throw SearchError::noApiKey(*refused);
    co_return std::pair{results, images};
}

QCoro::Task<QString> SearchService::summarizeWithClaude(QString query, QList<BraveResult> results,
                                                        QString depth) {
    // The answer comes from the cloud model, whatever polishes the dictation.
    const Provider& provider = Providers::cloudOf(EngineKind::TextGeneration);
    const QString key = AppSettings::shared().keyOf(provider);
    // With no model key, the answer is each result as a bold title line over its snippet, with
    // blocks separated by a blank line. No results give an empty answer.
    if (key.isEmpty()) {
        // Without a language model the snippets are the answer.
        QStringList blocks;
        for (const BraveResult& r : results)
            blocks.append(QStringLiteral("**") + r.title + QStringLiteral("**\n") + r.snippet);
        co_return blocks.join(QStringLiteral("\n\n"));
    }

    QStringList numbered;
    // Numbering starts at 1, to match the [1], [2] citations that the system prompt asks for.
    for (qsizetype i = 0; i < results.size(); ++i)
        numbered.append(QStringLiteral("[%1] ").arg(i + 1) + results[i].title + QLatin1Char('\n') +
                        results[i].url + QLatin1Char('\n') + results[i].snippet);
    const Depth chosen = depthFor(depth);
    const QString system =
        QStringLiteral("You are a search assistant. Answer the user's question using the search results.\n") +
        chosen.instruction +
        QStringLiteral("\nRespond in the same language as the question.\nReference sources as [1], [2] etc "
                       "where relevant.");
    const QString user = QStringLiteral("Question: ") + query + QStringLiteral("\n\nSearch Results:\n") +
                         numbered.join(QStringLiteral("\n\n"));
    EngineSetup setup = provider.setup(key.toUtf8(), {anthropicTimeout, anthropicTimeLimit});
    // The model chosen in settings replaces whatever the provider's setup chose.
    setup.model = AppSettings::shared().searchModel();
    const std::unique_ptr<TextGeneration> engine = provider.textGeneration(setup);
    TextRequest request{system, {{QStringLiteral("user"), user}}, chosen.maxTokens, std::nullopt};
    const TextReply reply = co_await engine->generate(std::move(request));
    // Only the first 500 characters are logged. A body that is not valid UTF-8 is logged as empty.
    Log::write(QStringLiteral("Claude raw response: ") +
               Utf8::firstCharacters(Utf8::decode(reply.body).value_or(QString()), 500));

    const TextAnswer read = engine->read(reply.body);
    // A reply that is not a JSON object is a parse error, checked before any error message is
    // looked at.
    if (!read.isObject) throw SearchError::parseError();
    if (read.errorMessage) {
        Log::write(QStringLiteral("Claude API error: ") + *read.errorMessage);
        // An error reported by the service is raised as noApiKey, with the message prefixed by
        // "Claude: ".
        throw SearchError::noApiKey(QStringLiteral("Claude: ") + *read.errorMessage);
    }
    // The first part marked as text; else the first part, whatever its type.
    const std::optional<QString> answer = read.text ? read.text : read.leadingText;
    if (!answer) throw SearchError::parseError();
    // Whitespace around the text is trimmed.
    co_return answer->trimmed();
}
