#pragma once

// Installs the Linux implementation of every platform service.
void installLinuxPlatform();
