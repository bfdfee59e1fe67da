#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The hand-off socket's folder where there is no XDG_RUNTIME_DIR: in the
// temporary folder (TMPDIR, a test folder of its own here), as the user or
// another local user left it. Qt's own runtime folder there is a dangling link,
// which Qt declines. Sets the process's environment so; restores it at the end.
class SocketFolderInTemp {
  public:
    enum class Kind {
        Missing,
        Private,         // ours, 0700
        OpenToOthers,    // ours, 0777
        AnotherUsers,    // another user's (65534), 0777: needs root to make
        LinkToOurFolder, // a link to a private folder of ours
    };

    explicit SocketFolderInTemp(Kind kind)
        : savedRuntime_(saved("XDG_RUNTIME_DIR")), savedTmp_(saved("TMPDIR")) {
        const passwd* user = ::getpwuid(::geteuid());
        const QString qtRuntime =
            tmp_.path() + QStringLiteral("/runtime-") + (user ? QFile::decodeName(user->pw_name) : QString());
        QFile::link(tmp_.path() + QStringLiteral("/nowhere"), qtRuntime);
        path_ = tmp_.path() + QStringLiteral("/brindlewave-%1").arg(::getuid());
        usedIfFollowed_ = path_;
        switch (kind) {
        case Kind::Missing:
            break;
        case Kind::Private:
            make(path_, 0700);
            break;
        case Kind::OpenToOthers:
            make(path_, 0777);
            break;
        case Kind::AnotherUsers:
            if (::geteuid() != 0) {
                skipReason_ = QStringLiteral("making another user's folder needs root");
                break;
            }
            make(path_, 0777);
            if (::chown(QFile::encodeName(path_).constData(), 65534, 65534) != 0)
                skipReason_ = QStringLiteral("chown failed");
            break;
        case Kind::LinkToOurFolder:
            usedIfFollowed_ = tmp_.path() + QStringLiteral("/elsewhere");
            make(usedIfFollowed_, 0700);
            QFile::link(usedIfFollowed_, path_);
            break;
        }
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
    }
    ~SocketFolderInTemp() {
        restore("XDG_RUNTIME_DIR", savedRuntime_);
        restore("TMPDIR", savedTmp_);
    }
    SocketFolderInTemp(const SocketFolderInTemp&) = delete;
    SocketFolderInTemp& operator=(const SocketFolderInTemp&) = delete;

    QString skipReason() const { return skipReason_; }
    // $TMPDIR/brindlewave-<uid>
    QString path() const { return path_; }
    // The socket a launch would reach there, the link followed.
    QString socketIfFollowed() const { return usedIfFollowed_ + QStringLiteral("/brindlewave.sock"); }
    // The kind, owner, mode and entries of the folder (or the link) as they are now.
    QString state() const {
        struct stat st {};
        if (::lstat(QFile::encodeName(path_).constData(), &st) != 0) return QStringLiteral("missing");
        return QStringLiteral("%1 %2 %3 %4")
            .arg(st.st_mode, 0, 8)
            .arg(st.st_uid)
            .arg(st.st_gid)
            .arg(QDir(usedIfFollowed_)
                     .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                     .join(u','));
    }

  private:
    static std::optional<QByteArray> saved(const char* name) {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    static void make(const QString& dir, mode_t mode) {
        const QByteArray path = QFile::encodeName(dir);
        ::mkdir(path.constData(), mode);
        ::chmod(path.constData(), mode); // whatever the umask
    }

    std::optional<QByteArray> savedRuntime_, savedTmp_;
    QTemporaryDir tmp_;
    QString path_, usedIfFollowed_, skipReason_;
};
