#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What a test of a clean-up puts under a name, and the check that what the
// clean-up left of it is whole.
namespace Plants {
enum class Kind {
    File,             // a regular file
    Folder,           // a folder holding "notes.txt"
    LinkToFile,       // a link to the file `elsewhere`
    LinkToFolder,     // a link to the folder `elsewhere` (holding "notes.txt")
    Fifo,             // a FIFO
    OtherUsersFile,   // a regular file of another user
    OtherUsersFolder, // a folder of another user, holding "notes.txt"
};

// Makes `kind` at `path`, its files holding `bytes`; a link's target is made
// at `elsewhere`. False where it could not be made; `skip` then says when it
// is no failure (only root makes files of another user).
bool plant(const QString& path, Kind kind, const QString& elsewhere, const QByteArray& bytes, QString* skip);
// Whether `kind` is still at `path` as planted, holding `bytes` (and, for a
// link, still a link, its target whole).
bool intact(const QString& path, Kind kind, const QString& elsewhere, const QByteArray& bytes);
// Whether anything is at `path`, a dangling link too.
bool present(const QString& path);
// Removes what plant() made.
void remove(const QString& path, const QString& elsewhere);
} // namespace Plants

Q_DECLARE_METATYPE(Plants::Kind)
