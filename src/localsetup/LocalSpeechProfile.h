#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The facts of the local speech-to-text engine, kept in one place for the
// dictation's local run, the file job's local run, the installer and its
// probe. The engine is faster-whisper (CTranslate2), which runs on any CPU
// and fetches its model into its own cache on first use.
namespace LocalSpeechProfile {
// The engine's name in texts and log lines.
QString engineName();
// What the installer puts into the app's Python environment.
QStringList pipPackages();
QString modelName();

// Run with "-c": prints a line that is exactly "ok" when the engine imports.
QString importProbe();
// True when the probe's output (standard output and error merged) holds a
// line that is exactly "ok": a traceback or a path that merely contains the
// letters is no success.
bool probeSucceeded(const QString& output);

// Run with "-c" and the audio file's path as its one argument: prints the
// transcript. No language lets the engine detect it; a given one reaches
// Python as a string literal, never as code, and so does the model's name.
QString transcribeScript(const std::optional<QString>& language, const QString& model = modelName());
// Run with "-c": transcribes a second of silence, which downloads the model,
// removes its temporary WAV and prints "MODEL_OK".
QString modelDownloadScript();

// A single-quoted Python literal of any text: nothing in it is ever code.
QString pythonStringLiteral(const QString& text);
} // namespace LocalSpeechProfile
