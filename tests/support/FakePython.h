#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A system Python 3 for the installer of the local speech engine, kept under
// `root`. Its "-m venv DIR" makes an environment whose pip3 "installs" the
// engine into that environment (a file "engine" in it) while the fake is
// online, and whose interpreter answers the import probe ("ok" once the
// engine is there) and the model script, wherever the environment has been
// moved since. Every run of these programs is noted in order: "venv",
// "probe", "model", "pip <arguments>".
class FakePython {
  public:
    struct Options {
        bool makesPip = true; // false: as Debian without python3-venv
        bool online = true;   // false: every pip3 of the fake's environments installs nothing
    };
    explicit FakePython(const QString& root);
    // Writes the system interpreter (again, when the options changed).
    QString write(Options options);
    QString path() const { return root_ + QStringLiteral("/system/python3"); }

    // The programs of an environment as the fake makes them.
    QByteArray environmentPython(const QByteArray& modelAnswer = "echo MODEL_OK") const;
    QByteArray environmentPip() const;
    // Writes an environment at `venv`, its engine installed or not.
    bool writeEnvironment(const QString& venv, bool engine, bool withPip = true) const;

    QStringList runs() const;

  private:
    QString root_;
};
