#pragma once

#include "onboarding/WizardHost.h"
#include "settings/LocalInstaller.h"

// The local install step (4) of the setup wizard: installs the local engines
// chosen on steps 2 and 3 and follows the installer's state; passed over at
// once when neither was chosen.
WizardStep localInstallStep(WizardHost& host, const LocalInstaller& installer);
