#pragma once

#include "platform/AudioSystem.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace AudioModule {
// The maker of the module `module` (modules/lib<module>.so), loaded at the
// first call; nullptr when the module or its entry is missing (logged once).
AudioSystem* load(const QString& module);

// One object of the module, made at the first get(); without the module it
// stays null and the caller acts as if the device or server were absent.
// get() is safe from any thread.
template <class T> class Part {
  public:
    using Make = std::function<std::unique_ptr<T>(AudioSystem&)>;
    Part(QString module, Make make) : module_(std::move(module)), make_(std::move(make)) {}
    T* get() {
        std::call_once(made_, [this] {
            if (AudioSystem* system = load(module_)) object_ = make_(*system);
        });
        return object_.get();
    }

  private:
    QString module_;
    Make make_;
    std::once_flag made_;
    std::unique_ptr<T> object_;
};
} // namespace AudioModule
