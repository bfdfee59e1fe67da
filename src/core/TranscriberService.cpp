#include "core/TranscriberService.h"

#include "base/Http.h"
#include "base/PeerRequests.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "engines/EngineError.h"
#include "engines/GroqSpeechToText.h"
#include "engines/LocalWhisperSpeechToText.h"
#include "engines/Providers.h"
#include "localsetup/LocalSetupService.h"
#include "platform/Endpoints.h"

#include <QFileInfo>

namespace {
const Provider& chosenProvider() {
    return Providers::chosen(EngineKind::SpeechToText, AppSettings::shared().sttProvider());
}

SpeechAudio recording(QByteArray wavData) {
    return {std::move(wavData), "recording.wav", "audio/wav"};
}
} // namespace

TranscriberService& TranscriberService::shared() {
    static TranscriberService service;
    return service;
}

QCoro::Task<QString> TranscriberService::transcribe(QByteArray wavData, std::optional<QString> language) {
    if (chosenProvider().isLocal) co_return co_await transcribeLocal(std::move(wavData), std::move(language));
    co_return co_await transcribeGroq(std::move(wavData), std::move(language));
}

void TranscriberService::prepareConnection() {
    if (chosenProvider().isLocal) return;
    if (AppSettings::shared().groqApiKey().isEmpty()) return;
    PeerRequests::warmUp(QUrl(Endpoints::get().groq));
}

QCoro::Task<QString> TranscriberService::transcribeGroq(QByteArray wavData, std::optional<QString> language) {
    const QByteArray key = AppSettings::shared().groqApiKey().toUtf8();
    if (key.isEmpty()) throw TranscriberError::noApiKey();
    if (!Http::isSafeHeaderValue(key))
        throw TranscriberError::apiError(
            QStringLiteral("the API key contains a line break; enter it again in Settings"));

    GroqSpeechToText engine(Endpoints::get().groq, key,
                            Providers::defaultOf(EngineKind::SpeechToText).defaultModel, groqTimeout);
    try {
        SpeechAudio audio = recording(std::move(wavData));
        co_return co_await engine.transcribe(std::move(audio), std::move(language));
    } catch (const EngineError& e) {
        throw TranscriberError::apiError(e.bodyText().value_or(QStringLiteral("Unknown error")));
    }
}

QCoro::Task<QString> TranscriberService::transcribeLocal(QByteArray wavData,
                                                         std::optional<QString> language) {
    const QString python = LocalSetupService::shared().venvPythonPath();
    const QFileInfo interpreter(python);
    if (!interpreter.isFile() || !interpreter.isExecutable()) throw TranscriberError::localNotSetup();

    LocalWhisperSpeechToText engine(python, Providers::localOf(EngineKind::SpeechToText).defaultModel);
    try {
        SpeechAudio audio = recording(std::move(wavData));
        co_return co_await engine.transcribe(std::move(audio), std::move(language));
    } catch (const EngineError& e) {
        if (e.kind() == EngineError::Kind::NotStarted)
            throw SystemError(SystemError::Kind::Process, e.reason());
        throw TranscriberError::localError(e.exitText());
    }
}
