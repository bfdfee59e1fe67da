#pragma once

#include "onboarding/WizardHost.h"

// The language step (5), the how-to-dictate step (6) and the ready step (8)
// of the setup wizard.

WizardStep languageStep(WizardHost& host);
WizardStep howToDictateStep(WizardHost& host);
// The finishing button stores the completion, then calls dismiss.
WizardStep readyStep(WizardHost& host, std::function<void()> dismiss);
