#pragma once

#include "core/TranscriberError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Turns one recording (a complete WAV file in memory) into text, with the
// engine of the provider "sttProvider" selects at each call: the cloud
// service (it needs its key) or the local run (it needs the app's interpreter).
// Fails with TranscriberError, NetworkError (transport) or SystemError (the
// temporary file, the child's launch).
class TranscriberService {
  public:
    static TranscriberService& shared();

    // The transcript, trimmed; may be empty. No language, or "auto", lets the engine detect it.
    QCoro::Task<QString> transcribe(QByteArray wavData, std::optional<QString> language = std::nullopt);
    // Opens (and for https secures) the connection the next upload will use,
    // when the cloud service is chosen and a key is set. Returns at once.
    void prepareConnection();

    // Idle timeout of an upload and the most it may take in all, enough for a
    // recording of 24 MB on a slow line (tests shorten them); a local run has neither.
    std::chrono::milliseconds groqTimeout{30000};
    std::chrono::milliseconds groqTimeLimit{1800000};
};
