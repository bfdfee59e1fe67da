#pragma once

#include "localsetup/SetupState.h"

#include <QMetaObject>

#include <functional>

class QObject;

// What the wizard uses of the installer of the local engines: its published
// state, the call that starts a run (reporting only through the state) and
// the notice of each change.
struct WizardInstaller {
    std::function<SetupState()> state;
    std::function<void(bool needsSTT, bool needsPolish)> setupLocalMode;
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)> observe;
    // The shared installer of the local engines.
    static WizardInstaller shared();
};
