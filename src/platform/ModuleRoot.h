#pragma once

#include <QObject>

// What the root object of a module (a Qt plugin) offers: the module's one
// object of the interface T, which lives as long as the process. Each
// interface header declares its root with an interface id that carries a
// version, raised with any change of the interface's classes, so that a
// module of another build is refused before it is mapped.
template <class T> class ModuleRoot {
  public:
    virtual ~ModuleRoot() = default;
    virtual T* object() = 0;
};
