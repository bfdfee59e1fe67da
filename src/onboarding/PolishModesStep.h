#pragma once

#include "onboarding/WizardHost.h"

#include <QString>

// The polish modes step (7) of the setup wizard: the nine built-in modes as
// cards; a tap makes a mode the active one.
WizardStep polishModesStep(WizardHost& host);

// The fixed one-line description of a built-in polish mode; "" for any other id.
QString modeDescription(const QString& id);
