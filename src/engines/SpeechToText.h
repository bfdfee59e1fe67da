#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// One piece of audio for speech to text: its bytes and how an upload names them.
struct SpeechAudio {
    QByteArray bytes;
    QByteArray fileName;    // "recording.wav"; a local run keeps its extension
    QByteArray contentType; // "audio/wav"
};

// A speech-to-text engine: audio and a language in, text out. Engines take
// their key, model and program as arguments and never read the settings.
// Failures: EngineError (the provider refused, the run failed), NetworkError
// (transport), SystemError (files).
class SpeechToText {
  public:
    virtual ~SpeechToText() = default;
    // The transcript, trimmed; may be empty. No language, an empty one or
    // "auto" lets the engine detect it.
    virtual QCoro::Task<QString> transcribe(SpeechAudio audio, std::optional<QString> language) = 0;
    // An audio file already on disk. A run on this machine reads it where it
    // is, whatever its length; the default reads it whole and sends it under
    // its file name. A file that cannot be read fails with SystemError (File).
    virtual QCoro::Task<QString> transcribeFile(QString path, std::optional<QString> language);

    // The language to hand over: none for no language, "" and "auto".
    static std::optional<QString> givenLanguage(const std::optional<QString>& language) {
        if (!language || language->isEmpty() || *language == QLatin1String("auto")) return std::nullopt;
        return language;
    }
};
