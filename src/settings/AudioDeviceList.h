#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The microphones the system reports, read once when the list is made, for
// the settings' device picker. Main thread only.
class AudioDeviceList : public QObject {
    Q_OBJECT
  public:
    struct Device {
        QString id;   // the capture input's id, what selectedMicDevice stores
        QString name; // its display name
        bool operator==(const Device&) const = default;
    };
    using Source = std::function<QList<Device>()>;

    static AudioDeviceList& shared();
    explicit AudioDeviceList(Source source = &AudioDeviceList::systemInputs, QObject* parent = nullptr);

    const QList<Device>& devices() const { return devices_; }
    // Reads the list again from the source.
    void refresh();

    // The capture devices of the platform, monitor sources left out.
    static QList<Device> systemInputs();
    // Drops the PulseAudio monitors of outputs ("Monitor of ..."): they hear
    // the speakers, not a microphone.
    static QList<Device> withoutMonitors(const QList<Device>& devices);

  signals:
    void devicesChanged();

  private:
    Source source_;
    QList<Device> devices_;
};
