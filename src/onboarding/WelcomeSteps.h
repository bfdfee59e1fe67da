#pragma once

#include "onboarding/WizardHost.h"

#include <chrono>

// The welcome step (0) and the permissions step (1) of the setup wizard.

// The two permissions as the permissions step shows them; read from the
// system when the wizard is created, then changed only by the step.
struct PermissionFlags {
    bool mic = false;
    bool accessibility = false;
};

// The accessibility poll gives up after this many ticks without trust.
constexpr int accessibilityPollTicks = 81;

WizardStep welcomeStep(WizardHost& host);
// Each accessibility Grant press runs a poll of its own, a tick every pollInterval.
WizardStep permissionsStep(WizardHost& host, PermissionFlags& granted,
                           std::chrono::milliseconds pollInterval);
// Stops every poll running under `wizard`: they belong to the permissions step.
void stopAccessibilityPolls(QWidget& wizard);
