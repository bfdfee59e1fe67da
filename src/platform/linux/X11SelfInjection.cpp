#include "platform/linux/X11SelfInjection.h"

#include <chrono>
#include <vector>

namespace {

struct Expected {
    int keyCode;
    bool press;
    std::chrono::steady_clock::time_point until;
};

std::vector<Expected>& pending() {
    static std::vector<Expected> list;
    return list;
}

constexpr auto kLifetime = std::chrono::seconds(2);

} // namespace

void X11SelfInjection::expect(int x11KeyCode, bool press) {
    pending().push_back({x11KeyCode, press, std::chrono::steady_clock::now() + kLifetime});
}

bool X11SelfInjection::consume(int x11KeyCode, bool press) {
    auto& list = pending();
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(list, [now](const Expected& e) { return e.until < now; });
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->keyCode == x11KeyCode && it->press == press) {
            list.erase(it);
            return true;
        }
    }
    return false;
}
