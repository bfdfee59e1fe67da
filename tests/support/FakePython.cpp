/*
 * Lays out, under one root folder, shell scripts that play a system python3, and the interpreter
 * and pip3 of the environments it makes. The system script's venv run takes its third argument as
 * the folder, as in "-m venv DIR", and copies the templates from root/templates into DIR/bin.
 * Every script appends a word to root/runs, which runs() reads back. pip3 checks the root's
 * "offline" file each time it runs, so switching online through write() also changes environments
 * made earlier. The interpreter looks for "../engine" next to its own bin folder, so an
 * environment keeps working after it is moved.
 */
#include "FakePython.h"

#include "FakeProgram.h"

FakePython::FakePython(const QString& root) : root_(root) {}

QString FakePython::write(Options options) {
    const QByteArray r = root_.toUtf8();
    const QString offline = root_ + QStringLiteral("/offline");
    // While the "offline" file exists, every pip3 skips creating the engine file. The file is
    // written empty and not executable.
    if (options.online)
        QFile::remove(offline);
    else
        writeFakeProgram(offline, "", false);
    // The templates are rewritten on every call, so later venv runs copy the scripts built from
    // the current options.
    writeFakeProgram(root_ + QStringLiteral("/templates/python3"), environmentPython());
    writeFakeProgram(root_ + QStringLiteral("/templates/pip3"), environmentPip());
    return writeFakeProgram(path(),
                            "#!/bin/sh\necho venv >> '" + r +
                                "/runs'\nmkdir -p \"$3/bin\"\n"
                                "cp '" +
                                r + "/templates/python3' \"$3/bin/\"\n" +
                                (options.makesPip ? "cp '" + r + "/templates/pip3' \"$3/bin/\"\n" : "") +
                                "echo created\n");
}

// Matches on the second argument, as in python3 -c CODE. Code containing print('ok') is the import
// probe. Code containing MODEL_OK runs `modelAnswer` as shell text. Any other code prints nothing.
QByteArray FakePython::environmentPython(const QByteArray& modelAnswer) const {
    const QByteArray r = root_.toUtf8();
    return "#!/bin/sh\ncase \"$2\" in\n"
           "*\"print('ok')\"*) echo probe >> '" +
           r +
           "/runs'\n"
           "  if [ -e \"$(dirname \"$0\")/../engine\" ]; then echo ok; else\n"
           "  echo \"ModuleNotFoundError: No module named 'faster_whisper'\" >&2; exit 1; fi ;;\n"
           "*MODEL_OK*) echo model >> '" +
           r + "/runs'\n  " + modelAnswer +
           " ;;\n"
           "esac\n";
}

QByteArray FakePython::environmentPip() const {
    const QByteArray r = root_.toUtf8();
    // For /x/bin/pip3, "$(dirname $0)/../engine" is /x/engine, the file the probe looks for.
    return "#!/bin/sh\necho \"pip $*\" >> '" + r + "/runs'\n[ -e '" + r +
           "/offline' ] || touch \"$(dirname \"$0\")/../engine\"\n"
           "echo Successfully installed\n";
}

bool FakePython::writeEnvironment(const QString& venv, bool engine, bool withPip) const {
    // Each later step is joined with &&, so once one file fails, no further file is written and
    // false is returned.
    bool ok = !writeFakeProgram(venv + QStringLiteral("/bin/python3"), environmentPython()).isEmpty();
    if (withPip) ok = ok && !writeFakeProgram(venv + QStringLiteral("/bin/pip3"), environmentPip()).isEmpty();
    if (engine) ok = ok && !writeFakeProgram(venv + QStringLiteral("/engine"), "", false).isEmpty();
    return ok;
}

// A missing runs file gives an empty list. SkipEmptyParts drops the empty piece after the final
// newline.
QStringList FakePython::runs() const {
    QFile f(root_ + QStringLiteral("/runs"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
