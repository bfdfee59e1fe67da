#pragma once

#include "core/HotkeyManager.h"

#include <QStringList>

// Records the manager's callbacks by name: down up cancel search searchUp.
inline void recordHotkeyCallbacks(HotkeyManager& manager, QStringList& fired) {
    manager.onKeyDown = [&fired] { fired << QStringLiteral("down"); };
    manager.onKeyUp = [&fired] { fired << QStringLiteral("up"); };
    manager.onCancel = [&fired] { fired << QStringLiteral("cancel"); };
    manager.onSearchKeyDown = [&fired] { fired << QStringLiteral("search"); };
    manager.onSearchKeyUp = [&fired] { fired << QStringLiteral("searchUp"); };
}
