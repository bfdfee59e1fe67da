#pragma once

#include "platform/AudioFormat.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The capture devices (microphones) and capturing from one of them. Main thread only.
class AudioInput {
  public:
    struct Device {
        QString id;   // stable while the device is present; what the settings store
        QString name; // for people
        bool operator==(const Device&) const = default;
    };

    // One capture from one device, opened in a fixed format.
    class Capture {
      public:
        using Chunk = std::function<void(const char* data, qsizetype size)>;
        using Ended = std::function<void(const QString& reason)>;
        // Ends a running capture; nothing more is delivered.
        virtual ~Capture() = default;
        // The format of the delivered bytes.
        virtual AudioFormat format() const = 0;
        // Starts capturing. chunk gets the bytes as the device delivers them
        // (a chunk may end inside a frame); ended is called once when the
        // device fails or goes away while capturing. Both are called on this
        // thread and only until stop(). False, with the reason in *error,
        // when the capture could not start.
        virtual bool start(Chunk chunk, Ended ended, QString* error) = 0;
        // Hands what the device has delivered to chunk, then ends the capture.
        virtual void stop() = 0;
    };

    virtual ~AudioInput() = default;
    // Every capture device the system lists, in its order.
    virtual QList<Device> inputs() = 0;
    // None when the system has no input.
    virtual std::optional<Device> defaultInput() = 0;
    // A capture from the device with that id, in `wanted` when the device
    // takes it and in the device's own preferred format otherwise; null when
    // there is no such device.
    virtual std::unique_ptr<Capture> open(const QString& deviceId, const AudioFormat& wanted) = 0;
    // Why no device can be listed or opened at all (the audio stack could not
    // be loaded, say), for the log; empty when the system's devices are listed.
    virtual QString unavailableReason() { return QString(); }
};
