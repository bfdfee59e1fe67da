#include "platform/AudioSystem.h"
#include "platform/linux/audio/QtAudioSystem.h"

// The module's root object. Qt's plugin loader reads the interface id and the
// Qt build from the file's metadata and refuses a mismatch before mapping it.
class AudioModuleRoot : public QObject, public AudioSystemModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BRINDLEWAVE_AUDIO_SYSTEM_IID)
    Q_INTERFACES(AudioSystemModule)
  public:
    AudioSystem* object() override {
        // Stateless, and the module is never unloaded.
        static QtAudioSystem system;
        return &system;
    }
};

#include "AudioModuleRoot.moc"
