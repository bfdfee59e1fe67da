/*
 * Saves the default output's per-channel volumes, scales them down while a recording runs, and
 * writes the saved values back through a serial worker. dim() and restore() pair through
 * originalVolume_: only a successful dim sets it, and the next restore clears it. dim() first
 * flushes the worker, so a pending restore has landed before the volume is read.
 */
#include "core/AudioDimmer.h"

#include "base/Log.h"
#include "base/TerminationSignals.h"
#include "core/AppSettings.h"
#include "platform/OutputVolume.h"
#include "platform/Platform.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The volume the log shows: the loudest channel.
double level(const QList<double>& channels) {
    return channels.isEmpty() ? 0.0 : *std::max_element(channels.begin(), channels.end());
}

// Whole percent, no decimals: 0.15 gives "15".
QString percent(double v) {
    return QString::asprintf("%.0f", v * 100.0);
}

} // namespace

AudioDimmer& AudioDimmer::shared() {
    static AudioDimmer* instance = new AudioDimmer();
    return *instance;
}

AudioDimmer::AudioDimmer(QObject* parent) : QObject(parent) {
    if (auto* app = QCoreApplication::instance()) {
        // At quit the saved volumes are posted and then flushed, so the write finishes before the
        // process ends.
        const auto putBack = [this] {
            restore();
            flush();
        };
        connect(app, &QCoreApplication::aboutToQuit, this, putBack);
        // The display gone, Qt ends the process from its event loop, with no aboutToQuit.
        TerminationSignals::atExitWhileRunning(this, putBack);
    }
}

void AudioDimmer::dim() {
    if (!AppSettings::shared().dimAudioWhileRecording()) return;
    // Already dimmed: saving again would record the dimmed volume as the one to restore.
    if (originalVolume_) return;
    flush(); // a restore still on its way would be read as the volume to keep
    auto& output = Platform::get<OutputVolume>();
    const std::optional<QList<double>> volume = output.channelVolumes();
    // No readable volume or no channels: nothing is saved, so the matching restore() does nothing.
    if (!volume || volume->isEmpty()) return;
    originalVolume_ = volume;
    QList<double> dimmed = *volume;
    for (double& v : dimmed)
        v = static_cast<float>(v) * dimFactor;
    output.setChannelVolumes(dimmed);
    Log::write(
        QStringLiteral("Audio dimmed: %1% → %2%").arg(percent(level(*volume)), percent(level(dimmed))));
}

void AudioDimmer::restore() {
    if (!originalVolume_) return;
    // Cleared before the write is posted, so a second restore() returns at once.
    const QList<double> volume = *std::exchange(originalVolume_, std::nullopt);
    // Without an output slot the write is skipped, but the saved volume is still dropped and the
    // restore logged.
    if (std::shared_ptr<OutputVolume> output = Platform::slot<OutputVolume>())
        writer_.post([output, volume] { output->setChannelVolumes(volume); });
    Log::write(QStringLiteral("Audio restored: %1%").arg(percent(level(volume))));
}

void AudioDimmer::flush() {
    writer_.flush();
}
