#pragma once

#include "engines/Providers.h"
#include "engines/SpeechToText.h"

#include <QString>

// The local faster-whisper run: a Python interpreter runs the profile's
// script over one audio file and prints the transcript. Output is a
// transcript even when the exit status is not 0; a run that printed nothing
// and did not succeed fails with EngineError (RunFailed), a program that
// cannot start with EngineError (NotStarted). No time limit.
class LocalWhisperSpeechToText : public SpeechToText {
  public:
    LocalWhisperSpeechToText(QString interpreter, QString model);

    // Writes the audio to a new file in the temporary folder that only the
    // user can read, named "brindlewave_<UUID>" with the audio's extension;
    // it is removed when the run ends, whichever way, and held (a flock) while
    // the run uses it.
    QCoro::Task<QString> transcribe(SpeechAudio audio, std::optional<QString> language) override;
    // An audio file already on disk.
    QCoro::Task<QString> transcribeFile(QString path, std::optional<QString> language) override;

    // The setup's address is the interpreter; a run has no time limit.
    static std::unique_ptr<SpeechToText> build(const EngineSetup& setup);
    // The interpreter of the app's own environment, where the installer puts the engine.
    static QString environmentInterpreter();

    // Removes the recordings that runs which ended without removing them (a
    // quit, a crash) left in the temporary folder: only this user's regular
    // files of the recordings' names that no running process holds, never
    // through a link. Gives how many.
    static int removeRecordingsOfEarlierRuns();

    // The program given to the interpreter's "-c".
    static QString script(const QString& model, const std::optional<QString>& language);

  private:
    QString interpreter_;
    QString model_;
};
