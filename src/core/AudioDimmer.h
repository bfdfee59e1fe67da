#pragma once

#include "base/SerialWorker.h"

#include <QList>
#include <QObject>

#include <optional>

// Lowers the default output's volume while a recording runs and puts the
// exact channel volumes back afterwards (also when the app quits while dimmed).
// The restore is written by a worker of its own, so the end of a recording
// does not wait for the sound server; the next dim, and the quit, wait for it.
// Main thread only.
class AudioDimmer : public QObject {
    Q_OBJECT
  public:
    static AudioDimmer& shared();
    // The app uses shared(); tests make their own.
    explicit AudioDimmer(QObject* parent = nullptr);

    void dim();
    void restore();
    // Returns once every restore asked for has reached the output.
    void flush();
    bool isDimmed() const { return originalVolume_.has_value(); }

    static constexpr float dimFactor = 0.15f;

  private:
    std::optional<QList<double>> originalVolume_;
    SerialWorker writer_; // writes reach the output in the order asked
};
