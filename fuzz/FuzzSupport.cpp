#include "FuzzSupport.h"

#include "platform/Locations.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {
QTemporaryDir& dir() {
    static QTemporaryDir d;
    return d;
}

class FuzzLocations : public Locations {
  public:
    QString appSupportDir() const override { return dir().path() + QStringLiteral("/support"); }
    QString tempDir() const override { return dir().path() + QStringLiteral("/tmp"); }
};
} // namespace

namespace FuzzSupport {
void init() {
    if (Platform::has<Locations>()) return;
    QDir().mkpath(dir().path() + QStringLiteral("/support"));
    QDir().mkpath(dir().path() + QStringLiteral("/tmp"));
    Platform::install<Locations>(std::make_shared<FuzzLocations>());
}

QString workDir() {
    return dir().path();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    if (f.write(bytes) != bytes.size()) abort();
}
} // namespace FuzzSupport
