#pragma once

#include <cassert>
#include <memory>

// Registry of the platform services. Each interface lives in its own header
// under src/platform/; main.cpp installs the Linux implementations
// (installLinuxPlatform), tests install fakes from tests/support.
namespace Platform {

template <class T>
std::shared_ptr<T>& slot() {
    static std::shared_ptr<T> instance;
    return instance;
}

template <class T>
T& get() {
    auto& p = slot<T>();
    assert(p && "platform service not installed");
    return *p;
}

template <class T>
bool has() {
    return static_cast<bool>(slot<T>());
}

template <class T>
void install(std::shared_ptr<T> impl) {
    slot<T>() = std::move(impl);
}

} // namespace Platform
