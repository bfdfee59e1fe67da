/*
 * Ends the process with the service's name when an empty slot is asked for, and reset() empties
 * every slot that install() ever registered.
 */
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {

void detail::missing(const char* typeName) {
    std::fprintf(stderr, "Brindlewave: platform service not installed: %s\n", typeName);
    std::abort();
}

void reset() {
    for (const auto& clear : detail::resets())
        clear();
}

} // namespace Platform
