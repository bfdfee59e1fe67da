#pragma once

#include "localsetup/SetupState.h"

#include <functional>

class LocalSetupService;
class QObject;

// What the views use of the installer of the local engines: its published
// state, the call that starts a run (reporting only through the state), the
// notice of each change, and whether each local engine is there to run.
struct LocalInstaller {
    std::function<SetupState()> state;
    std::function<void(bool needsSTT, bool needsPolish)> setupLocalMode;
    // Calls onChange, in the context's thread and lifetime, after each change
    // of the state or of what is installed.
    std::function<void(QObject* context, std::function<void()> onChange)> observe;
    // The dictation's interpreter of the local speech engine exists and has
    // not failed the engine's import probe.
    std::function<bool()> speechInstalled;
    // An Ollama program is found.
    std::function<bool()> ollamaInstalled;
    // The shared installer of the local engines.
    static LocalInstaller shared();
    // An installer that lives as long as every view given it.
    static LocalInstaller of(LocalSetupService& service);
};
