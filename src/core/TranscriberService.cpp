#include "core/TranscriberService.h"

#include "base/Http.h"
#include "base/PeerRequests.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "engines/EngineError.h"
#include "engines/Providers.h"
#include "localsetup/LocalSetupService.h"

namespace {
SpeechAudio recording(QByteArray wavData) {
    return {std::move(wavData), "recording.wav", "audio/wav"};
}

// The engine's failures in this service's words.
[[noreturn]] void rethrowInOwnWords(const EngineError& e) {
    switch (e.kind()) {
    case EngineError::Kind::Refused:
        throw TranscriberError::apiError(e.bodyText().value_or(QStringLiteral("Unknown error")));
    case EngineError::Kind::NotStarted:
        throw SystemError(SystemError::Kind::Process, e.reason());
    case EngineError::Kind::RunFailed:
        break;
    }
    throw TranscriberError::localError(e.exitText());
}
} // namespace

TranscriberService& TranscriberService::shared() {
    static TranscriberService service;
    return service;
}

QCoro::Task<QString> TranscriberService::transcribe(QByteArray wavData, std::optional<QString> language) {
    const Provider& provider = AppSettings::shared().speechProvider();
    const QByteArray key = AppSettings::shared().keyOf(provider).toUtf8();
    if (provider.needsKey() && key.isEmpty()) throw TranscriberError::noApiKey();
    if (!Http::isSafeHeaderValue(key))
        throw TranscriberError::apiError(
            QStringLiteral("the API key contains a line break; enter it again in Settings"));
    const EngineSetup setup = provider.setup(key, {groqTimeout, groqTimeLimit});
    // The interpreter is the app's own environment's: one that is missing or
    // failed its import probe (as Settings shows it) has no engine to run.
    if (provider.runsInterpreter && !(co_await LocalSetupService::shared().speechEngineMayRun()))
        throw TranscriberError::localNotSetup();

    const std::unique_ptr<SpeechToText> engine = provider.speechToText(setup);
    try {
        SpeechAudio audio = recording(std::move(wavData));
        co_return co_await engine->transcribe(std::move(audio), std::move(language));
    } catch (const EngineError& e) {
        // A probe slower than the wait above may have answered during the run:
        // an environment it found half-made is told as not set up.
        if (provider.runsInterpreter && !LocalSetupService::shared().isSpeechEngineInstalled())
            throw TranscriberError::localNotSetup();
        rethrowInOwnWords(e);
    }
}

void TranscriberService::prepareConnection() {
    const Provider& provider = AppSettings::shared().speechProvider();
    // Without its key no upload follows; a run on this machine has no connection.
    if (provider.runsInterpreter || (provider.needsKey() && AppSettings::shared().keyOf(provider).isEmpty()))
        return;
    PeerRequests::warmUp(QUrl(provider.address()));
}
