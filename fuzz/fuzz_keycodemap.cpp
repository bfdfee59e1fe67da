// The one X11 key map of the key watch and the hotkey capture.
#include "FuzzSupport.h"
#include "platform/KeyCodeMap.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Reads the input as whole native-endian ints; trailing bytes too few to make one int are
    // ignored.
    for (size_t i = 0; i + sizeof(int) <= size; i += sizeof(int)) {
        int code;
        std::memcpy(&code, data + i, sizeof code);
        const int mac = KeyCodeMap::macFromX11(code);
        FUZZ_CHECK(mac >= -1 && mac < 128);
        // Each mapped code must survive the round trip: x11FromMac of the result must give back an
        // X11 code with the same mac code.
        if (mac >= 0) FUZZ_CHECK(KeyCodeMap::macFromX11(KeyCodeMap::x11FromMac(mac)) == mac);
        const int x11 = KeyCodeMap::x11FromMac(code);
        FUZZ_CHECK(x11 == -1 || (x11 >= 8 && x11 < 256));
        if (x11 >= 0) FUZZ_CHECK(KeyCodeMap::macFromX11(x11) == code);
    }
    return 0;
}
