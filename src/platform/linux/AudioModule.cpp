/*
 * Passes back the module's AudioSystem maker straight from ModuleLoader::create.
 */
#include "platform/linux/AudioModule.h"

#include "base/ModuleLoader.h"

AudioSystem* AudioModule::load(const QString& module) {
    return ModuleLoader::create<AudioSystem>(module);
}
