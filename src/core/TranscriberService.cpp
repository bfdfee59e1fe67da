#include "core/TranscriberService.h"

#include "base/PeerFormats.h"
#include "base/PeerRequests.h"
#include "base/ProcessRunner.h"
#include "base/SystemError.h"
#include "base/Utf8.h"
#include "core/AppSettings.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"
#include "platform/Endpoints.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// "auto" and an empty code both mean: let the engine detect the language.
std::optional<QString> givenLanguage(const std::optional<QString>& language) {
    if (!language || language->isEmpty() || *language == QLatin1String("auto")) return std::nullopt;
    return language;
}

QString newUuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Removes the file when the run ends, whichever way it ends.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

} // namespace

TranscriberService& TranscriberService::shared() {
    static TranscriberService service;
    return service;
}

QCoro::Task<QString> TranscriberService::transcribe(QByteArray wavData, std::optional<QString> language) {
    if (AppSettings::shared().sttProvider() == QLatin1String("local"))
        co_return co_await transcribeLocal(std::move(wavData), std::move(language));
    co_return co_await transcribeGroq(std::move(wavData), std::move(language));
}

void TranscriberService::prepareConnection() {
    if (AppSettings::shared().sttProvider() == QLatin1String("local")) return;
    if (AppSettings::shared().groqApiKey().isEmpty()) return;
    PeerRequests::warmUp(QUrl(Endpoints::get().groq));
}

QByteArray TranscriberService::multipartBody(const QByteArray& boundary, const QByteArray& wavData,
                                             const std::optional<QString>& language) {
    const auto code = givenLanguage(language);
    return multipartBody(boundary, wavData, "recording.wav", "audio/wav",
                         code ? std::optional<QByteArray>(code->toUtf8()) : std::nullopt);
}

QList<QByteArray> TranscriberService::multipartParts(const QByteArray& boundary, const QByteArray& audio,
                                                    const QByteArray& fileName, const QByteArray& contentType,
                                                    const std::optional<QByteArray>& languageCode) {
    return PeerFormats::multipartParts(boundary, audio, fileName, contentType, languageCode);
}

QByteArray TranscriberService::multipartBody(const QByteArray& boundary, const QByteArray& audio,
                                             const QByteArray& fileName, const QByteArray& contentType,
                                             const std::optional<QByteArray>& languageCode) {
    return PeerFormats::multipartBody(boundary, audio, fileName, contentType, languageCode);
}

QCoro::Task<QString> TranscriberService::transcribeGroq(QByteArray wavData, std::optional<QString> language) {
    const QByteArray key = AppSettings::shared().groqApiKey().toUtf8();
    if (key.isEmpty()) throw TranscriberError::noApiKey();
    if (!Http::isSafeHeaderValue(key))
        throw TranscriberError::apiError(
            QStringLiteral("the API key contains a line break; enter it again in Settings"));

    const QByteArray boundary = newUuidText().toLatin1();
    // The recording goes out as it is, between the form's head and tail: never copied whole.
    const auto code = givenLanguage(language);
    QList<QByteArray> parts = multipartParts(boundary, wavData, "recording.wav", "audio/wav",
                                             code ? std::optional<QByteArray>(code->toUtf8()) : std::nullopt);
    wavData = QByteArray();
    const HttpReply reply = co_await PeerRequests::groqTranscription(key, boundary, std::move(parts), groqTimeout);
    if (reply.status == 200) co_return PeerFormats::groqText(reply.body);
    throw TranscriberError::apiError(Utf8::decode(reply.body).value_or(QStringLiteral("Unknown error")));
}

QString TranscriberService::localScript(const std::optional<QString>& language) {
    return LocalSpeechProfile::transcribeScript(givenLanguage(language));
}

QCoro::Task<QString> TranscriberService::transcribeLocal(QByteArray wavData,
                                                         std::optional<QString> language) {
    const QString python = LocalSetupService::shared().venvPythonPath();
    const QFileInfo interpreter(python);
    if (!interpreter.isFile() || !interpreter.isExecutable()) throw TranscriberError::localNotSetup();

    // A fresh name, created exclusively and readable by the user alone: no
    // other user can plant or read it.
    const QString wavPath =
        QDir(Platform::get<Locations>().tempDir())
            .filePath(QStringLiteral("brindlewave_") + newUuidText() + QStringLiteral(".wav"));
    QFile file(wavPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not create the temporary recording: ") + file.errorString());
    const RemoveOnExit removal{wavPath};
    if (file.write(wavData) != wavData.size() || !file.flush())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not write the temporary recording: ") + file.errorString());
    file.close();
    wavData = QByteArray();

    ProcessSpec spec;
    spec.program = python;
    spec.arguments = {QStringLiteral("-c"), localScript(language), wavPath};
    spec.output = ProcessSpec::Output::StdoutOnly;
    const ProcessResult result = co_await ProcessRunner::run(spec);
    if (!result.started) throw SystemError(SystemError::Kind::Process, result.error);

    const QString text = Utf8::decode(result.standardOutput).value_or(QString()).trimmed();
    // A child killed by a signal has no exit status of 0 even when the number reads so.
    const bool failed = result.crashed || result.exitCode != 0;
    if (text.isEmpty() && failed)
        throw TranscriberError::localError(
            QStringLiteral("%1 failed (exit %2)").arg(LocalSpeechProfile::engineName()).arg(result.exitCode));
    co_return text;
}
