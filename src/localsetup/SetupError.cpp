/*
 * Gives each installer failure case two texts: the description for the user, which the
 * ServiceError base is built from, and a short case name for the log. Only modelPullFailed carries
 * the server's body; the description appends it as it is, and the diagnostic puts it inside
 * quotes.
 */
#include "localsetup/SetupError.h"

QString SetupError::describe(Case c, const QString& body) {
    switch (c) {
    case Case::pythonNotFound:
        return QStringLiteral(
            "Python 3 not found. Install it from python.org or run: sudo apt install python3 python3-venv");
    case Case::venvFailed:
        return QStringLiteral("Failed to create Python virtual environment");
    case Case::whisperInstallFailed:
        return QStringLiteral("Failed to install speech recognition packages");
    case Case::ollamaDownloadFailed:
        return QStringLiteral("Failed to download Ollama");
    case Case::ollamaInstallFailed:
        return QStringLiteral("Failed to install Ollama");
    case Case::ollamaStartFailed:
        return QStringLiteral("Failed to start Ollama. Please start it manually.");
    case Case::modelPullFailed:
        return QStringLiteral("Failed to download language model: ") + body;
    }
    // Every enumerator returns inside the switch; only a value outside the enum reaches this empty
    // result.
    return QString();
}

QString SetupError::diagnostic() const {
    switch (case_) {
    case Case::pythonNotFound:
        return QStringLiteral("pythonNotFound");
    case Case::venvFailed:
        return QStringLiteral("venvFailed");
    case Case::whisperInstallFailed:
        return QStringLiteral("whisperInstallFailed");
    case Case::ollamaDownloadFailed:
        return QStringLiteral("ollamaDownloadFailed");
    case Case::ollamaInstallFailed:
        return QStringLiteral("ollamaInstallFailed");
    case Case::ollamaStartFailed:
        return QStringLiteral("ollamaStartFailed");
    case Case::modelPullFailed:
        // A body of model not found gives modelPullFailed("model not found"). The body is not
        // escaped, so any quote inside it shows as it is.
        return QStringLiteral("modelPullFailed(\"") + body_ + QStringLiteral("\")");
    }
    return QString();
}
