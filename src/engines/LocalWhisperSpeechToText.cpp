#include "engines/LocalWhisperSpeechToText.h"

#include "base/ProcessRunner.h"
#include "base/SystemError.h"
#include "base/Utf8.h"
#include "engines/EngineError.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {
// Removes the file when the run ends, whichever way it ends.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};
} // namespace

LocalWhisperSpeechToText::LocalWhisperSpeechToText(QString interpreter, QString model)
    : interpreter_(std::move(interpreter)), model_(std::move(model)) {}

std::unique_ptr<SpeechToText> LocalWhisperSpeechToText::build(const EngineSetup& setup) {
    return std::make_unique<LocalWhisperSpeechToText>(setup.address, setup.model);
}

QString LocalWhisperSpeechToText::environmentInterpreter() {
    return LocalSetupService::shared().venvPythonPath();
}

QString LocalWhisperSpeechToText::script(const QString& model, const std::optional<QString>& language) {
    return LocalSpeechProfile::transcribeScript(givenLanguage(language), model);
}

QCoro::Task<QString> LocalWhisperSpeechToText::transcribe(SpeechAudio audio,
                                                          std::optional<QString> language) {
    const QString suffix = QFileInfo(QString::fromUtf8(audio.fileName)).suffix();
    // A fresh name, created exclusively and readable by the user alone: no
    // other user can plant or read it.
    const QString path = QDir(Platform::get<Locations>().tempDir())
                             .filePath(QStringLiteral("brindlewave_") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                       (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not create the temporary recording: ") + file.errorString());
    const RemoveOnExit removal{path};
    if (file.write(audio.bytes) != audio.bytes.size() || !file.flush())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not write the temporary recording: ") + file.errorString());
    file.close();
    audio.bytes = QByteArray();
    co_return co_await transcribeFile(path, std::move(language));
}

QCoro::Task<QString> LocalWhisperSpeechToText::transcribeFile(QString path, std::optional<QString> language) {
    ProcessSpec spec;
    spec.program = interpreter_;
    spec.arguments = {QStringLiteral("-c"), script(model_, language), path};
    spec.output = ProcessSpec::Output::StdoutOnly;
    const ProcessResult result = co_await ProcessRunner::run(std::move(spec));
    if (!result.started) throw EngineError::notStarted(interpreter_, result.error);

    const QString text = Utf8::decode(result.standardOutput).value_or(QString()).trimmed();
    // A child killed by a signal has failed even when its exit number reads 0.
    if (text.isEmpty() && !result.succeeded())
        throw EngineError::runFailed(LocalSpeechProfile::engineName(), result.exitCode, result.crashed);
    co_return text;
}
