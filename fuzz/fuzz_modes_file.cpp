// custom_modes.json as read at start, and what a save writes back.
#include "FuzzSupport.h"
#include "core/PolishModeManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json = FuzzSupport::bytes(data, size);
    const auto modes = PolishModeManager::decode(json);
    if (modes) {
        const QByteArray saved = PolishModeManager::encode(*modes);
        const auto again = PolishModeManager::decode(saved);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->size() == modes->size());
        FUZZ_CHECK(PolishModeManager::encode(*again) == saved);
    }
    if (size % 8 != 0) return 0; // the store over the file, for one input in eight
    const QString path = FuzzSupport::workDir() + QStringLiteral("/custom_modes.json");
    FuzzSupport::writeFile(path, json);
    PolishModeManager manager(path);
    FUZZ_CHECK(manager.customModes().size() == (modes ? modes->size() : 0));
    FUZZ_CHECK(manager.allModes().size() == PolishMode::builtIn().size() + manager.customModes().size());
    return 0;
}
