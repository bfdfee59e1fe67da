#pragma once

#include "onboarding/WizardHost.h"

// The speech engine step (2) and the polishing engine step (3) of the setup
// wizard: a cloud and a local provider card each, and the cloud service's key.

WizardStep speechStep(WizardHost& host);
WizardStep polishStep(WizardHost& host);
