#pragma once

#include <QString>
#include <QtGlobal>

// The parts that pull in large libraries (the PDF reader, the audio stack) are
// built as modules in the folder "modules" beside the binary and loaded at
// their first use, so an idle app does not carry those libraries. A module
// exports one C entry point; it links Qt and its own libraries, never our
// static ones, so it shares no state with the app but what it is handed.
namespace ModuleLoader {
// The entry `symbol` of module `name` (file lib<name>.so), loading the module at
// the first call; nullptr when the module or the entry is missing (logged once
// per module, with the loader's reason). Safe from any thread; a loaded
// module stays loaded.
QFunctionPointer resolve(const QString& name, const char* symbol);
// Where modules are looked for: "modules" beside the running binary.
QString folder();

// What the entry of module `name` hands out, for an interface that names its
// entry (`Interface::entry`, of type `Interface::Entry`); nullptr when the
// module or the entry is missing.
template <class Interface> auto create(const QString& name) -> decltype(typename Interface::Entry()()) {
    const auto entry = reinterpret_cast<typename Interface::Entry>(resolve(name, Interface::entry));
    return entry ? entry() : nullptr;
}
template <class Interface> auto create() {
    return create<Interface>(QString::fromLatin1(Interface::moduleName));
}
} // namespace ModuleLoader
