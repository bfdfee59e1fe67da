#include "engines/LocalWhisperSpeechToText.h"

#include "base/FileTree.h"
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
const QString recordingPrefix = QStringLiteral("brindlewave_");

// Creates a fresh recording file in the temporary folder, exclusively and
// readable by the user alone (no other user can plant or read it), and holds
// a flock on it for as long as `file` stays open: a launch meanwhile removes
// only the recordings no run holds. A launch that took the new file in the
// moment before it was held leaves it gone; it is then made anew.
void openRecording(QFile& file, const QString& suffix) {
    QString failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        file.setFileName(QDir(Platform::get<Locations>().tempDir())
                             .filePath(recordingPrefix +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                       (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw SystemError(SystemError::Kind::File,
                              QStringLiteral("Could not create the temporary recording: ") +
                                  file.errorString());
        if (FileTree::holdIfPresent(file.handle())) return;
        failure = QStringLiteral("removed as it was made");
        file.close();
        QFile::remove(file.fileName());
    }
    throw SystemError(SystemError::Kind::File,
                      QStringLiteral("Could not hold the temporary recording: ") + failure);
}

// Whether `name` is one openRecording gives: the prefix, an upper-case UUID
// and at most one extension.
bool isRecordingName(QStringView name) {
    constexpr qsizetype uuidLength = 36;
    if (!name.startsWith(recordingPrefix)) return false;
    const QStringView rest = name.mid(recordingPrefix.size());
    if (rest.size() < uuidLength) return false;
    for (qsizetype i = 0; i < uuidLength; ++i) {
        const QChar c = rest[i];
        const bool ok = i == 8 || i == 13 || i == 18 || i == 23
                            ? c == u'-'
                            : (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
        if (!ok) return false;
    }
    const QStringView extension = rest.mid(uuidLength);
    return extension.isEmpty() ||
           (extension.size() > 1 && extension.front() == u'.' && !extension.mid(1).contains(u'.'));
}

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
    QFile file;
    openRecording(file, QFileInfo(QString::fromUtf8(audio.fileName)).suffix());
    const QString path = file.fileName();
    const RemoveOnExit removal{path};
    if (file.write(audio.bytes) != audio.bytes.size() || !file.flush())
        throw SystemError(SystemError::Kind::File,
                          QStringLiteral("Could not write the temporary recording: ") + file.errorString());
    // The file stays open, and so held, until the run ends; the interpreter
    // reads it by its path.
    audio.bytes = QByteArray();
    co_return co_await transcribeFile(path, std::move(language));
}

int LocalWhisperSpeechToText::removeRecordingsOfEarlierRuns() {
    return int(
        FileTree::removeUnheld(Platform::get<Locations>().tempDir(), FileTree::Kind::File, isRecordingName)
            .size());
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
