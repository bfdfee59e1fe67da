#pragma once

#include "platform/ModuleRoot.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The parts that pull in large libraries (the PDF reader, the audio stack,
// the network stack) are built as modules (Qt plugins, lib<name>.so) and
// loaded at their first use, so an idle app does not carry those libraries.
// A module links Qt and its own libraries, never our static ones, so it
// shares no state with the app but what it is handed.
namespace ModuleLoader {
// The root object of module `name`, loaded at the first call when the file's
// metadata names the interface id `iid` and this Qt build; nullptr otherwise
// (logged once per module, with the reason). Safe from any thread; a loaded
// module stays loaded.
QObject* root(const QString& name, const char* iid);
// Where modules are looked for, in this order: "modules" beside the running
// binary (a build tree), then "../lib/brindlewave" from it (an installed copy).
QStringList folders();

// The object of interface T that module `name` hands out; nullptr when the
// module is missing or refused.
template <class T> T* create(const QString& name) {
    auto* module = qobject_cast<ModuleRoot<T>*>(root(name, qobject_interface_iid<ModuleRoot<T>*>()));
    return module ? module->object() : nullptr;
}
template <class T> T* create() {
    return create<T>(QString::fromLatin1(T::moduleName));
}
} // namespace ModuleLoader
