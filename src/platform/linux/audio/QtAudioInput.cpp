/*
 * Lists Qt Multimedia's capture devices by id and description and opens a device by id. It finds
 * the default device by asking the PulseAudio server for its default source name and matching that
 * to a Qt device id.
 */
#include "platform/linux/audio/QtAudioInput.h"

#include "platform/linux/audio/PulseConnection.h"
#include "platform/linux/audio/QtAudioCapture.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {
AudioInput::Device deviceOf(const QAudioDevice& d) {
    return {QString::fromUtf8(d.id()), d.description()};
}
} // namespace

QList<AudioInput::Device> QtAudioInput::inputs() {
    QList<Device> all;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        all.append(deviceOf(input));
    return all;
}

std::optional<AudioInput::Device> QtAudioInput::defaultInput() {
    // Qt 6.4 marks none of the server's sources as the default and offers the
    // first one it lists: the server is asked which one the user chose.
    if (const std::optional<QByteArray> chosen = PulseConnection(QByteArray()).defaultSource())
        for (const QAudioDevice& input : QMediaDevices::audioInputs())
            if (input.id() == *chosen) return deviceOf(input);
    // Without a server, or when no Qt device has the server's name, Qt's own default is used.
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull()) return std::nullopt;
    return deviceOf(input);
}

std::unique_ptr<AudioInput::Capture> QtAudioInput::open(const QString& deviceId, const AudioFormat& wanted) {
    QAudioDevice device;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        if (QString::fromUtf8(input.id()) == deviceId) device = input;
    if (device.isNull()) return nullptr;
    const QAudioFormat target = QtAudioCapture::toQt(wanted);
    return std::make_unique<QtAudioCapture>(
        device, device.isFormatSupported(target) ? target : device.preferredFormat());
}
