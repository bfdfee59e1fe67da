#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// A bash script standing in for an outside program. Every run records its
// argument list (in order, exactly) before the script's body runs; the body
// sees $CALLS (the number of earlier runs) and $FAKE_DIR (a folder of its own).
class FakeProgram {
  public:
    explicit FakeProgram(const QString& name, const QString& body = QString());
    QString path() const { return path_; }
    QString dir() const { return dir_.path(); }
    void setBody(const QString& body);
    QList<QStringList> calls() const;

  private:
    QTemporaryDir dir_;
    QString path_;
};
