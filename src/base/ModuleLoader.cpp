#include "base/ModuleLoader.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibrary>

#include <memory>
#include <mutex>

namespace {
std::mutex mutex;
// Modules by name; a failed load stays recorded so it is logged once.
QHash<QString, std::shared_ptr<QLibrary>>& modules() {
    static QHash<QString, std::shared_ptr<QLibrary>> loaded;
    return loaded;
}
} // namespace

QString ModuleLoader::folder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/modules");
}

QFunctionPointer ModuleLoader::resolve(const QString& name, const char* symbol) {
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<QLibrary>& library = modules()[name];
    if (!library) {
        // An absolute path: the loader searches no other folder for it.
        library =
            std::make_shared<QLibrary>(folder() + QStringLiteral("/lib") + name + QStringLiteral(".so"));
        library->setLoadHints(QLibrary::PreventUnloadHint);
        if (!library->load())
            Log::write(QStringLiteral("Module ") + name + QStringLiteral(" not loaded: ") +
                       library->errorString());
    }
    if (!library->isLoaded()) return nullptr;
    const QFunctionPointer entry = library->resolve(symbol);
    if (!entry)
        Log::write(QStringLiteral("Module ") + name + QStringLiteral(" has no entry ") +
                   QString::fromLatin1(symbol));
    return entry;
}
