#include "platform/linux/X11SelfInjection.h"

#include <algorithm>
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

std::vector<X11SelfInjection::GrabHolder*>& holders() {
    // Never destroyed: a key watch still running at exit leaves during static destruction.
    static auto* list = new std::vector<X11SelfInjection::GrabHolder*>();
    return *list;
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

void X11SelfInjection::addGrabHolder(GrabHolder* holder) {
    if (std::find(holders().begin(), holders().end(), holder) == holders().end()) holders().push_back(holder);
}

void X11SelfInjection::removeGrabHolder(GrabHolder* holder) {
    std::erase(holders(), holder);
}

X11SelfInjection::Window::Window() {
    for (GrabHolder* h : holders())
        h->suspendGrab();
}

X11SelfInjection::Window::~Window() {
    for (GrabHolder* h : holders())
        h->resumeGrab();
}
