/*
 * Holds the capture devices read from a replaceable source and signals each reread; for the system
 * source, PulseAudio monitors are left out.
 */
#include "settings/AudioDeviceList.h"

#include "platform/AudioInput.h"
#include "platform/Platform.h"

AudioDeviceList& AudioDeviceList::shared() {
    // Allocated on first use and never deleted.
    static AudioDeviceList* const instance = new AudioDeviceList();
    return *instance;
}

AudioDeviceList::AudioDeviceList(Source source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
    refresh();
}

void AudioDeviceList::refresh() {
    // An empty source gives an empty list, and devicesChanged fires even when nothing changed.
    devices_ = source_ ? source_() : QList<Device>();
    emit devicesChanged();
}

QList<AudioDeviceList::Device> AudioDeviceList::systemInputs() {
    QList<Device> all;
    for (const AudioInput::Device& input : Platform::get<AudioInput>().inputs())
        all.append({input.id, input.name});
    return withoutMonitors(all);
}

QList<AudioDeviceList::Device> AudioDeviceList::withoutMonitors(const QList<Device>& devices) {
    QList<Device> out;
    for (const Device& d : devices)
        if (!d.name.startsWith(QLatin1String("Monitor of "))) out.append(d);
    return out;
}
