#pragma once

namespace LoginItemManager {
bool isEnabled();
// Outcome only logged.
void setEnabled(bool enabled);
} // namespace LoginItemManager
