#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes a stand-in program (usually "#!/bin/sh ..." text) at `path`, creating
// its folder; executable by the owner unless told otherwise. Returns `path`,
// or an empty string when it could not be written.
inline QString writeFakeProgram(const QString& path, const QByteArray& content, bool executable = true) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) return {};
    f.close();
    f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}
