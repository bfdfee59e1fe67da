#pragma once

#include <QList>
#include <QObject>

#include <optional>

// Lowers the default output's volume while a recording runs and puts the
// exact channel volumes back afterwards (also when the app quits while dimmed).
// Main thread only.
class AudioDimmer : public QObject {
    Q_OBJECT
  public:
    static AudioDimmer& shared();
    // The app uses shared(); tests make their own.
    explicit AudioDimmer(QObject* parent = nullptr);

    void dim();
    void restore();
    bool isDimmed() const { return originalVolume_.has_value(); }

    static constexpr float dimFactor = 0.15f;

  private:
    std::optional<QList<double>> originalVolume_;
};
