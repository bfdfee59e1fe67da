#include "platform/linux/AudioModule.h"

#include "base/ModuleLoader.h"

AudioSystem* AudioModule::load(const QString& module) {
    const auto entry =
        reinterpret_cast<AudioSystem::Entry>(ModuleLoader::resolve(module, AudioSystem::entry));
    return entry ? entry() : nullptr;
}
