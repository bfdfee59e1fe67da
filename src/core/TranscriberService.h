#pragma once

#include "core/TranscriberError.h"

#include <QByteArray>
#include <QList>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Turns one recording (a complete WAV file in memory) into text, with the Groq
// service or the local engine's run, chosen by "sttProvider" at each call.
// Fails with TranscriberError, NetworkError (transport) or SystemError (the
// temporary file, the child's launch).
class TranscriberService {
  public:
    static TranscriberService& shared();

    // The transcript, trimmed; may be empty. No language, or "auto", lets the engine detect it.
    QCoro::Task<QString> transcribe(QByteArray wavData, std::optional<QString> language = std::nullopt);
    QCoro::Task<QString> transcribeGroq(QByteArray wavData, std::optional<QString> language);
    QCoro::Task<QString> transcribeLocal(QByteArray wavData, std::optional<QString> language);
    // Opens (and for https secures) the connection the next upload will use,
    // when the cloud service is chosen and a key is set. Returns at once.
    void prepareConnection();

    // The upload body: file, model, response_format and, when given, language.
    static QByteArray multipartBody(const QByteArray& boundary, const QByteArray& wavData,
                                    const std::optional<QString>& language);
    // The body in three parts (head, the audio as given, tail), so the audio can
    // be sent without being copied into one buffer.
    static QList<QByteArray> multipartParts(const QByteArray& boundary, const QByteArray& audio,
                                            const QByteArray& fileName, const QByteArray& contentType,
                                            const std::optional<QByteArray>& languageCode);
    // The same request for any audio file; `languageCode` is sent as given when present.
    static QByteArray multipartBody(const QByteArray& boundary, const QByteArray& audio,
                                    const QByteArray& fileName, const QByteArray& contentType,
                                    const std::optional<QByteArray>& languageCode);
    // The Python program of the local run; "auto" and no language let the engine detect it.
    static QString localScript(const std::optional<QString>& language);

    // Idle timeout of the upload (tests shorten it).
    std::chrono::milliseconds groqTimeout{30000};
};
