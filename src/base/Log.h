#pragma once

#include <QString>

// The debug log: "[" + ISO 8601 UTC time + "] " + message + "\n" appended to
// debug.log in the application-support folder. Safe from any thread. Line
// breaks inside a message are written as \n and \r (a backslash as \\), so
// one message is always one line.
namespace Log {
void write(const QString& message);
// Path of debug.log, worked out at the first write of the process.
QString path();
// Forgets the worked-out path so the next write asks the platform again (tests).
void resetLocation();
} // namespace Log
