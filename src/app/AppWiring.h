#pragma once

#include "core/AppStateServices.h"
#include "core/StartupManager.h"

class QWidget;

// How the real services meet: the controller's collaborators, the launch
// steps and the setup wizard's panel.
namespace AppWiring {
// Makes the real sets the defaults of the shared controller and launch sequence.
void install();

AppStateServices appStateServices();
StartupManager::Steps startupSteps();

// Shows the setup wizard in its floating panel (created once) and returns it.
QWidget* showOnboardingPanel();
// That panel once shown, else null.
QWidget* onboardingPanel();
} // namespace AppWiring
