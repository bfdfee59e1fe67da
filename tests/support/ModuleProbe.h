#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// Checks on the modules the app loads at their first use.
namespace ModuleProbe {

// Whether a file whose path contains `part` is mapped into this process.
inline bool isMapped(const QByteArray& part) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

// Runs a copy of this test program from a folder of its own, so no module lies
// beside it, with `variable` set (the program's main picks the tests to run by
// it). Empty when the copy passed; otherwise what it printed.
inline QByteArray failureOfCopyWithoutModules(const char* variable) {
    QTemporaryDir bare;
    const QString copy = bare.filePath(QCoreApplication::applicationName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy)) return "the test could not be copied";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {});
    if (!child.waitForFinished(120000)) return "the copy did not finish";
    const QByteArray output = child.readAll();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) return {};
    return output.isEmpty() ? QByteArray("the copy failed") : output;
}

} // namespace ModuleProbe
