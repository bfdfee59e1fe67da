#pragma once

#include "localsetup/SetupState.h"

#include <QMetaObject>

#include <functional>

class QObject;

// What the views use of the installer of the local engines: its published
// state, the call that starts a run (reporting only through the state), the
// notice of each change, and whether each local engine is there to run.
struct LocalInstaller {
    std::function<SetupState()> state;
    std::function<void(bool needsSTT, bool needsPolish)> setupLocalMode;
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)> observe;
    // The dictation's interpreter of the local speech engine exists.
    std::function<bool()> speechInstalled;
    // An Ollama program is found.
    std::function<bool()> ollamaInstalled;
    // The shared installer of the local engines.
    static LocalInstaller shared();
};
