/*
 * Writes a bash script into its own temporary folder and reads back what its runs recorded. Each
 * run first saves its arguments as one NUL-separated file in the folder's "calls" subfolder, named
 * by the zero-padded count of files already there, and only then runs the caller's body. calls()
 * reads those files in name order, so they come back in the order of the runs. setBody() rewrites
 * the script in place, and calls already recorded stay.
 */
#include "FakeProgram.h"

#include <QDir>
#include <QFile>

FakeProgram::FakeProgram(const QString& name, const QString& body) {
    // The script lists and writes into "calls" on every run, so the folder must exist before the
    // first run.
    QDir().mkpath(dir_.path() + QStringLiteral("/calls"));
    path_ = dir_.path() + QLatin1Char('/') + name;
    setBody(body);
}

void FakeProgram::setBody(const QString& body) {
    QFile f(path_);
    // Truncate, so a shorter new body leaves nothing of the old script behind.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Single quotes around the folder: QTemporaryDir names hold no quote.
    const QString script =
        QStringLiteral("#!/bin/bash\nFAKE_DIR='") + dir_.path() +
        QStringLiteral("'\n"
                       "CALLS=$(ls \"$FAKE_DIR/calls\" | wc -l)\n"
                       // Written whole, then moved in: a call is never seen half-written.
                       "printf '%s\\0' \"$@\" > \"$FAKE_DIR/.call.$$\"\n"
                       "mv \"$FAKE_DIR/.call.$$\" \"$FAKE_DIR/calls/$(printf %06d $CALLS)\"\n") +
        body + QLatin1Char('\n');
    f.write(script.toUtf8());
    f.close();
    // Owner-only permissions, executable so it can be run directly by its path.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QList<QStringList> FakeProgram::calls() const {
    QList<QStringList> out;
    const QDir calls(dir_.path() + QStringLiteral("/calls"));
    // Name order is run order because the names are padded to six digits: "000010" sorts after
    // "000009".
    for (const QString& name : calls.entryList(QDir::Files, QDir::Name)) {
        QFile f(calls.filePath(name));
        f.open(QIODevice::ReadOnly);
        QByteArray data = f.readAll();
        QStringList args;
        if (!data.isEmpty()) {
            // printf ends every argument with a NUL. For the arguments "a" and "" the file holds
            // "a\0\0", chopping gives "a\0", and splitting keeps the empty part as ["a", ""].
            data.chop(1); // the last terminator
            for (const QByteArray& a : data.split('\0'))
                args << QString::fromUtf8(a);
        }
        out << args;
    }
    return out;
}
