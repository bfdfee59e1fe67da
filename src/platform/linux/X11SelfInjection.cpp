/*
 * Keeps a process-wide list of watchers and tells each one when an X11SelfInjection::Window is
 * built and when it is destroyed. Adding a watcher twice keeps only one entry.
 */
#include "platform/linux/X11SelfInjection.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<X11SelfInjection::Watcher*>& watchers() {
    // Never destroyed: a key watch still running at exit leaves during static destruction.
    static auto* list = new std::vector<X11SelfInjection::Watcher*>();
    return *list;
}

} // namespace

void X11SelfInjection::addWatcher(Watcher* watcher) {
    if (std::find(watchers().begin(), watchers().end(), watcher) == watchers().end())
        watchers().push_back(watcher);
}

void X11SelfInjection::removeWatcher(Watcher* watcher) {
    std::erase(watchers(), watcher);
}

X11SelfInjection::Window::Window() {
    // Loops over a copy, so a watcher that adds or removes itself in its callback does not break
    // the loop.
    for (Watcher* w : std::vector<Watcher*>(watchers()))
        w->injectionBegins();
}

X11SelfInjection::Window::~Window() {
    for (Watcher* w : std::vector<Watcher*>(watchers()))
        w->injectionEnds();
}
