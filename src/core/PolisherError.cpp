/*
 * Builds each error's text: a prefix before the message, or a fixed sentence for a parse failure.
 */
#include "core/PolisherError.h"

QString PolisherError::describe(Case c, const QString& message) {
    switch (c) {
    case Case::apiError:
        return QStringLiteral("Anthropic API error: ") + message;
    case Case::ollamaError:
        return QStringLiteral("Ollama error: ") + message;
    case Case::parseError:
        return QStringLiteral("Could not parse AI response");
    }
    return message;
}
