// Every setting as read from a hand-edited (or damaged) settings file.
#include "FuzzSupport.h"
#include "core/AppSettings.h"

#include <QFile>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name each time: QSettings keeps files it has read in a cache.
    static int n = 0;
    const QString path = FuzzSupport::workDir() + QStringLiteral("/settings-%1.conf").arg(++n);
    FuzzSupport::writeFile(path, FuzzSupport::bytes(data, size));
    {
        AppSettings s(path);
        s.sttProvider();
        s.polishProvider();
        s.language();
        s.selectedMicDevice();
        s.searchDepth();
        s.searchModel();
        s.activePolishMode();
        s.dimAudioWhileRecording();
        s.hasCompletedOnboarding();
        s.appAwareContext();
        s.cassetteOpacity();
        FUZZ_CHECK(!s.hotkeyName().isEmpty());
        FUZZ_CHECK(!s.hotkeyShort().isEmpty());
        s.value(QStringLiteral("quickActionVersion"), QString()).toString();
        s.value(QStringLiteral("lastUpdateCheck")).toDouble();
        s.value(QStringLiteral("equalizerEnabled"), true).toBool();
        // A value set to what it already is leaves the file untouched.
        const QString mode = s.activePolishMode();
        if (s.contains(QStringLiteral("activePolishMode"))) s.setActivePolishMode(mode);
    }
    QFile::remove(path);
    return 0;
}
