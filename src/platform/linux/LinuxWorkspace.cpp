/*
 * Answers the app's desktop questions on X11: it opens URLs through Qt's desktop services, starts
 * the first sound settings program found in place of a privacy pane, and names the frontmost
 * application. That last path reads _NET_ACTIVE_WINDOW from the root window, then that window's
 * _GTK_APPLICATION_ID or, failing it, its WM_CLASS class, all under an error guard on one display
 * connection kept for the object's life, and maps the result through a lower-cased table to the
 * identifiers the mode table uses.
 */
#include "platform/linux/LinuxWorkspace.h"

#include "base/Log.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The connection is opened by frontmostApplicationId on its first use and reused; it is closed
// only here, and may never have been opened.
LinuxWorkspace::~LinuxWorkspace() {
    if (display_) XCloseDisplay(display_);
}

bool LinuxWorkspace::openUrl(const QUrl& url) {
    // An invalid or empty URL is refused without asking the desktop.
    if (!url.isValid() || url.isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

void LinuxWorkspace::openSettingsPane(SettingsPane pane) {
    // Linux has no privacy pane for either; the sound settings are the nearest
    // place where the microphone is chosen.
    struct Candidate {
        const char* program;
        QStringList args;
    };
    // Order is preference: the first program that exists and is executable is started and the
    // search stops; pane only chooses the log line when none is found.
    const Candidate candidates[] = {
        {"/usr/bin/gnome-control-center", {QStringLiteral("sound")}},
        {"/usr/bin/pavucontrol", {QStringLiteral("--tab=4")}},
        {"/usr/bin/systemsettings", {QStringLiteral("kcm_pulseaudio")}},
    };
    for (const auto& c : candidates) {
        const QString program = QString::fromLatin1(c.program);
        if (QFileInfo(program).isExecutable()) {
            // Whether the start succeeded is not checked, so a program that fails to launch still
            // ends the search.
            QProcess::startDetached(program, c.args);
            return;
        }
    }
    Log::write(pane == SettingsPane::Microphone
                   ? QStringLiteral("PermissionManager: no sound settings program found for the microphone")
                   : QStringLiteral("PermissionManager: no settings program found for keyboard access"));
}

namespace {

int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The active window may vanish between two requests; its BadWindow must not
// reach the default handler, which ends the process.
class XErrorGuard {
  public:
    explicit XErrorGuard(Display* d) : display_(d), previous_(XSetErrorHandler(ignoreXError)) {}
    ~XErrorGuard() {
        // XSync makes the server answer every request sent so far, so their errors reach
        // ignoreXError before the earlier handler comes back.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }

  private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

Window activeWindow(Display* d) {
    const Atom property = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = None;
    // One 32-bit item is asked for; anything but a single 32-bit WINDOW value leaves w as None.
    // Xlib hands format-32 items back as longs.
    if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    // Freed whenever Xlib allocated it, even when the checks above rejected the value.
    if (data) XFree(data);
    return w;
}

QString gtkApplicationId(Display* d, Window w) {
    const Atom property = XInternAtom(d, "_GTK_APPLICATION_ID", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString id;
    // The length 256 is in 32-bit units, so up to 1024 bytes are read; for format 8 count is the
    // byte count, and a longer id comes back cut.
    if (XGetWindowProperty(d, w, property, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8 && format == 8)
        id = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    if (data) XFree(data);
    return id;
}

QString wmClass(Display* d, Window w) {
    XClassHint hint{nullptr, nullptr};
    // Only the class half is used ("Slack", "Code"); both strings are freed either way.
    if (!XGetClassHint(d, w, &hint)) return QString();
    const QString cls = hint.res_class ? QString::fromLocal8Bit(hint.res_class) : QString();
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return cls;
}

} // namespace

QString LinuxWorkspace::frontmostApplicationId() const {
    // A failed open is tried again on the next call; a successful one is kept.
    if (!display_) display_ = XOpenDisplay(nullptr);
    if (!display_) return QString();
    QString id;
    {
        // The guard's scope ends before bundleIdFor, and the early return still runs its
        // destructor, so the earlier handler is back on every path.
        XErrorGuard guard(display_);
        const Window w = activeWindow(display_);
        if (w == None) return QString();
        // The GTK application id is preferred; the WM_CLASS class is read only when it is absent
        // or empty.
        id = gtkApplicationId(display_, w);
        if (id.isEmpty()) id = wmClass(display_, w);
    }
    return bundleIdFor(id);
}

QString LinuxWorkspace::bundleIdFor(const QString& applicationId) {
    // Lower-cased for the lookup; an unknown id comes back unchanged in its own case: "Slack"
    // gives "com.tinyspeck.slackmacgap", "Firefox" stays "Firefox", and empty stays empty.
    return applicationIdTable().value(applicationId.toLower(), applicationId);
}

const QHash<QString, QString>& LinuxWorkspace::applicationIdTable() {
    // Keys are lower-case: WM_CLASS classes ("Slack", "Code"), GTK application
    // ids and Flatpak ids of the applications the mode table has a row for, or
    // of their counterpart here (mail clients for the system mail app,
    // LibreOffice for Word and PowerPoint).
    static const QHash<QString, QString> table = [] {
        const struct {
            const char* bundleId;
            std::initializer_list<const char*> linuxIds;
        } rows[] = {
            {"com.tinyspeck.slackmacgap", {"slack", "com.slack.slack"}},
            {"ru.keepcoder.Telegram", {"telegramdesktop", "telegram-desktop", "org.telegram.desktop"}},
            {"net.whatsapp.WhatsApp",
             {"whatsapp-for-linux", "com.github.eneshecan.whatsappforlinux", "whatsdesk", "zapzap",
              "com.rtosta.zapzap"}},
            {"com.hnc.Discord", {"discord", "com.discordapp.discord"}},
            {"com.facebook.archon.developerID", {"caprine", "com.sindresorhus.caprine"}},
            {"com.apple.mail",
             {"thunderbird", "org.mozilla.thunderbird", "evolution", "org.gnome.evolution", "geary",
              "org.gnome.geary", "kmail", "org.kde.kmail2"}},
            {"com.microsoft.Outlook", {"prospect mail", "prospect-mail"}},
            {"com.microsoft.VSCode", {"code", "code-oss", "vscodium", "codium", "com.visualstudio.code"}},
            {"com.jetbrains.intellij",
             {"jetbrains-idea", "jetbrains-idea-ce", "com.jetbrains.intellij-idea-community",
              "com.jetbrains.intellij-idea-ultimate"}},
            {"com.sublimetext.4", {"sublime_text", "com.sublimetext.three"}},
            {"dev.zed.Zed", {"zed", "dev.zed.zed"}},
            {"com.todesktop.230313mzl4w4u92", {"cursor"}},
            {"com.microsoft.Word", {"libreoffice-writer", "org.libreoffice.libreoffice.writer"}},
            {"com.microsoft.Powerpoint", {"libreoffice-impress", "org.libreoffice.libreoffice.impress"}},
            {"com.google.Chrome", {"google-chrome", "google-chrome-stable", "com.google.chrome"}},
            {"com.notion.id", {"notion", "notion-app", "notion-app-enhanced"}},
            {"com.linear", {"linear", "linear-linux"}},
        };
        // QHash::insert replaces an existing key, so a Linux id listed under two rows maps to the
        // later one.
        QHash<QString, QString> t;
        for (const auto& row : rows)
            for (const char* id : row.linuxIds)
                t.insert(QString::fromLatin1(id), QString::fromLatin1(row.bundleId));
        return t;
    }();
    return table;
}
