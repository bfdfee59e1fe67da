#pragma once

#include <QString>

// A folder the test's own process cannot write into, also as root, which
// ignores permission bits: a tiny tmpfs mounted over it in a mount namespace
// of the process's own, so no mount outlives the process however it ends.
// Without the namespace (not root) a read-only folder is one of mode 0555.
//
// Usage: make it, skip with skipReason() when it could not be made, write the
// files the test needs into path(), then seal() it.
class UnwritableFolder {
  public:
    enum class Kind {
        ReadOnly, // the folder refuses new files
        Full,     // the file system has no room left, or only `room` bytes
    };

    // Enters the process's own mount namespace. Call it before any thread
    // starts: threads started later share it, those before keep the old one.
    static bool enterPrivateMounts();

    UnwritableFolder(Kind kind, const QString& dir, qint64 room = 0);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // Empty when the folder is ready for the test's files.
    QString skipReason() const { return skipReason_; }
    QString path() const { return dir_; }
    // Turns it unwritable; false (with the reason in skipReason()) when that failed.
    bool seal();
    // What a write into it fails with.
    QString reason() const;

  private:
    Kind kind_;
    QString dir_;
    qint64 room_;
    bool mounted_ = false;
    bool chmodded_ = false;
    QString skipReason_;
};
