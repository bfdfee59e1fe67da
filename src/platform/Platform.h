#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

// Registry of the platform services. Each interface lives in its own header
// under src/platform/; main.cpp installs the "not here" set
// (installUnavailablePlatform), then the Linux implementations over it
// (installLinuxPlatform), so no slot is ever empty. Tests install the fakes of
// tests/support and reset() them after each test.
namespace Platform {

namespace detail {
// How to empty each slot that was ever filled.
inline std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> list;
    return list;
}
// An empty slot is a programming error: ends the process with the service's name.
[[noreturn]] void missing(const char* typeName);
} // namespace detail

// Never destroyed: static destruction would end the services after Qt (its
// multimedia state, the X connections) is gone, and an exit() from inside the
// event loop would end them under live Qt objects. reset() empties them.
template <class T> std::shared_ptr<T>& slot() {
    static auto* instance = new std::shared_ptr<T>();
    return *instance;
}

template <class T> T& get() {
    auto& p = slot<T>();
    assert(p && "platform service not installed");
    if (!p) detail::missing(typeid(T).name());
    return *p;
}

template <class T> void install(std::shared_ptr<T> impl) {
    static const bool registered = [] {
        detail::resets().push_back([] { slot<T>().reset(); });
        return true;
    }();
    (void)registered;
    slot<T>() = std::move(impl);
}

// Empties every slot installed so far (test teardown).
void reset();

} // namespace Platform
