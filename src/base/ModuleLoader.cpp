#include "base/ModuleLoader.h"

#include "base/Log.h"
#include "base/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

#include <map>
#include <memory>
#include <mutex>

namespace {
std::mutex mutex;

struct Module {
    std::unique_ptr<QPluginLoader> loader;
    QObject* root = nullptr;
};

// Modules by name; a refused one stays recorded so it is logged once. Never
// destroyed: the exit steps of a lost display may still load a module (the
// volume's) after static destruction has begun.
std::map<QString, Module>& modules() {
    static auto* loaded = new std::map<QString, Module>();
    return *loaded;
}

QString fileName(const QString& name) {
    return QStringLiteral("lib") + name + QStringLiteral(".so");
}

Module load(const QString& name, const char* iid) {
    Module module;
    const auto refuse = [&](const QString& reason) {
        Log::write(QStringLiteral("Module ") + name + QStringLiteral(" not loaded: ") + reason);
        return std::move(module);
    };
    QString path;
    const QStringList folders = ModuleLoader::folders();
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + u'/' + fileName(name))) {
            path = folder + u'/' + fileName(name);
            break;
        }
    }
    if (path.isEmpty())
        return refuse(
            QStringLiteral("no file %1 in %2").arg(fileName(name), folders.join(QStringLiteral(" or "))));

    // An absolute path: the loader searches no other folder for it. Reading the
    // metadata parses the file without mapping it, so a damaged file (a cut one
    // would fault inside the dynamic loader) or a foreign one stops here.
    module.loader = std::make_unique<QPluginLoader>(path);
    module.loader->setLoadHints(QLibrary::PreventUnloadHint);
    const QJsonObject metaData = module.loader->metaData();
    if (metaData.isEmpty()) return refuse(module.loader->errorString());
    const QString found = metaData.value(QLatin1String("IID")).toString();
    if (found != QLatin1String(iid))
        return refuse(
            QStringLiteral("%1 is built for the interface %2, not %3").arg(path, found, QLatin1String(iid)));
    module.root = module.loader->instance();
    if (!module.root) return refuse(module.loader->errorString());
    return module;
}
} // namespace

QStringList ModuleLoader::folders() {
    const QString binary = QCoreApplication::applicationDirPath();
    return {binary + QStringLiteral("/modules"),
            QDir::cleanPath(binary + QStringLiteral("/../lib/brindlewave"))};
}

QObject* ModuleLoader::root(const QString& name, const char* iid) {
    std::lock_guard<std::mutex> lock(mutex);
    std::map<QString, Module>& loaded = modules();
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        it = loaded.emplace(name, load(name, iid)).first;
        // What the module and its libraries registered for exit runs after the exit steps.
        TerminationSignals::keepExitStepsFirst();
    }
    return it->second.root;
}
