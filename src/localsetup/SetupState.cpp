/*
 * Maps each installer step to the progress text that SetupState::installing stores. The download
 * sizes are fixed texts shown to the user and are never measured.
 */
#include "localsetup/SetupState.h"

QString SetupState::text(SetupStep step) {
    switch (step) {
    case SetupStep::checkingPython:
        return QStringLiteral("Checking Python installation...");
    case SetupStep::installingVenv:
        return QStringLiteral("Creating Python environment...");
    case SetupStep::installingWhisper:
        return QStringLiteral("Installing speech recognition packages...");
    case SetupStep::downloadingWhisperModel:
        return QStringLiteral("Downloading Whisper model (~1.6 GB)...");
    case SetupStep::checkingOllama:
        return QStringLiteral("Checking Ollama installation...");
    case SetupStep::installingOllama:
        return QStringLiteral("Installing Ollama...");
    case SetupStep::startingOllama:
        return QStringLiteral("Starting Ollama...");
    case SetupStep::pullingModel:
        return QStringLiteral("Downloading language model (~1.9 GB)...");
    case SetupStep::done:
        return QStringLiteral("Setup complete!");
    }
    // Only a value outside the enum reaches this line, and it gives an empty text.
    return QString();
}
