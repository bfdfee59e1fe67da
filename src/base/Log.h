#pragma once

#include <QString>

// The debug log: "[" + ISO 8601 UTC time + "] " + message + "\n" appended to
// debug.log in the application-support folder. Safe from any thread. Line
// breaks inside a message are written as \n and \r (a backslash as \\), every
// other control character, the Unicode line separators and the invisible
// format characters (bidi controls, zero-width ones) as \uXXXX (\UXXXXXXXX
// past U+FFFF), so one message is always one line of plain text that reads
// as written.
namespace Log {
void write(const QString& message);
// `value` for a log line, cut to at most `limit` characters and marked when
// cut, so a value from outside (a link) cannot make a line of any size.
QString excerpt(const QString& value, qsizetype limit = 1024);
// Path of debug.log, worked out at the first write of the process.
QString path();
// Forgets the worked-out path so the next write asks the platform again (tests).
void resetLocation();
} // namespace Log
