/*
 * Sets up what the fuzz targets share: a clock fixed at zero that aborts on any sleep, and
 * Locations whose support and tmp folders sit inside one temporary folder. init installs both
 * once, while json and writeFile handle parsing and writing for the targets.
 */
#include "FuzzSupport.h"

#include "base/PeerFormats.h"
#include "base/SystemError.h"
#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {
// Created on first call; workDir and both Locations folders take their paths from it.
QTemporaryDir& dir() {
    static QTemporaryDir d;
    return d;
}

// The wall clock; nothing under fuzzing sleeps.
class FuzzClock : public Clock {
  public:
    double now() const override { return 0; }
    // Abort makes any sleep reached under fuzzing a crash that libFuzzer reports.
    QCoro::Task<> sleep(double) override { std::abort(); }
    QCoro::Task<bool> sleepWithin(const QObject*, double) override { std::abort(); }
};

class FuzzLocations : public Locations {
  public:
    QString appSupportDir() const override { return dir().path() + QStringLiteral("/support"); }
    QString tempDir() const override { return dir().path() + QStringLiteral("/tmp"); }
};
} // namespace

namespace FuzzSupport {
void init() {
    static bool done = false;
    if (done) return;
    done = true;
    Platform::install<Clock>(std::make_shared<FuzzClock>());
    QDir().mkpath(dir().path() + QStringLiteral("/support"));
    QDir().mkpath(dir().path() + QStringLiteral("/tmp"));
    Platform::install<Locations>(std::make_shared<FuzzLocations>());
}

QString workDir() {
    return dir().path();
}

std::optional<QJsonDocument> json(const uint8_t* data, size_t size) {
    try {
        return PeerFormats::parseJson(bytes(data, size));
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    if (f.write(bytes) != bytes.size()) abort();
}
} // namespace FuzzSupport
