#pragma once

#include "base/ModuleLoader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// Checks on the modules the app loads at their first use.
namespace ModuleProbe {

// Whether a file whose path contains `part` is mapped into this process.
inline bool isMapped(const QByteArray& part) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

// The ways a copy of a test program may find a module, as rows of the column
// "layout" (QString): the module missing, cut short, built for another
// version of its interface, or where an installed copy keeps it.
inline void addLayoutRows() {
    QTest::addColumn<QString>("layout");
    for (const char* layout : {"missing", "truncated", "other interface", "installed"})
        QTest::newRow(layout) << QString::fromLatin1(layout);
}
inline bool refused(const QString& layout) {
    return layout != QLatin1String("installed");
}

// Lays out module `name` of this build (whose interface id is `iid`) below
// `root`, where a binary in root/bin looks for it, as `layout` says. Empty
// when done; otherwise what went wrong.
inline QByteArray placeModule(const QString& root, const QString& layout, const QString& name,
                              const char* iid) {
    QFile built(ModuleLoader::folders().constFirst() + QStringLiteral("/lib") + name + QStringLiteral(".so"));
    if (!built.open(QIODevice::ReadOnly)) return "the module of this build is missing";
    QByteArray bytes = built.readAll();
    QString folder = root + QStringLiteral("/bin/modules");
    if (layout == QLatin1String("missing")) return {};
    if (layout == QLatin1String("truncated")) bytes.truncate(4000);
    if (layout == QLatin1String("other interface")) {
        // The same id with another version: as long, so the file stays well-formed.
        QByteArray other(iid);
        other.back() = other.back() == '9' ? '8' : char(other.back() + 1);
        if (!bytes.contains(iid)) return "the interface id is not in the module";
        bytes.replace(iid, other);
    }
    if (layout == QLatin1String("installed")) folder = root + QStringLiteral("/lib/brindlewave");
    QFile placed(folder + QStringLiteral("/lib") + name + QStringLiteral(".so"));
    if (!QDir().mkpath(folder) || !placed.open(QIODevice::WriteOnly) || placed.write(bytes) != bytes.size())
        return "the module could not be placed";
    return {};
}

// Runs a copy of this test program from "bin" in a folder of its own, with
// module `name` laid out beside it as `layout` says and `variable` set to
// `layout` (the program's main picks the tests to run by it). Empty when the
// copy passed; otherwise what it printed.
inline QByteArray failureOfCopy(const char* variable, const QString& layout, const QString& name,
                                const char* iid) {
    QTemporaryDir root;
    const QString copy = root.filePath(QStringLiteral("bin/") + QCoreApplication::applicationName());
    if (!QDir().mkpath(root.filePath(QStringLiteral("bin"))) ||
        !QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return "the test could not be copied";
    if (const QByteArray failure = placeModule(root.path(), layout, name, iid); !failure.isEmpty())
        return failure;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), layout);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return "the copy did not finish";
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) return {};
    return output.isEmpty() ? QByteArray("the copy failed") : output;
}

// The check of one "layout" row: the copy passes with the module laid out so.
inline void checkLayout(const char* variable, const QString& name, const char* iid) {
    QFETCH(QString, layout);
    const QByteArray failure = failureOfCopy(variable, layout, name, iid);
    QVERIFY2(failure.isEmpty(), failure.constData());
}

} // namespace ModuleProbe
