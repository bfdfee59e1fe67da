#pragma once

// Installs the "not here" implementation of every platform service, with the
// portable clock and folders. Called first; installLinuxPlatform() then
// replaces what works in this session.
void installUnavailablePlatform();
