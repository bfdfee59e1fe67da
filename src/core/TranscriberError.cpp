/*
 * Builds the user-facing text for each case: the two error cases prefix the given message, and the
 * two setup cases ignore it.
 */
#include "core/TranscriberError.h"

QString TranscriberError::describe(Case c, const QString& message) {
    switch (c) {
    case Case::apiError:
        return QStringLiteral("Groq API error: ") + message;
    case Case::localError:
        return QStringLiteral("Local transcription error: ") + message;
    case Case::noApiKey:
        return QStringLiteral("No Groq API key configured");
    case Case::localNotSetup:
        return QStringLiteral("Local mode not set up. Open Settings → General.");
    }
    return message;
}
