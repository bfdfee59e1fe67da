#pragma once

#include "core/PolishMode.h"
#include "core/PolisherError.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

// Rewrites a transcript under a polish mode's prompt, with the cloud language
// model or the local one, chosen by "polishProvider" at each call. Fails with PolisherError, NetworkError
// (transport) or SystemError (a reply that is not JSON).
class PolisherService {
  public:
    static PolisherService& shared();

    // A mode without a prompt returns the text unchanged and sends nothing.
    QCoro::Task<QString> polish(QString text, PolishMode mode, QString extraContext = {});

    // Idle timeouts of a request to the cloud model and to the local one, and
    // the time each may take in all: minutes, well above what a working model
    // needs for a dictation (tests shorten them).
    std::chrono::milliseconds anthropicTimeout{15000};
    std::chrono::milliseconds ollamaTimeout{30000};
    std::chrono::milliseconds anthropicTimeLimit{120000};
    std::chrono::milliseconds ollamaTimeLimit{300000};
};
