#include "app/BrindlewaveApp.h"
#include "base/Log.h"
#include "base/SingleInstance.h"
#include "base/TerminationSignals.h"
#include "core/AppSettings.h"
#include "core/StartupManager.h"
#include "filetranscription/FileTextExtraction.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {
constexpr char kUsage[] =
    "Usage: brindlewave [brindlewave://transcribe?path=FILE]\n"
    "Push-to-talk dictation from the system tray. Given a brindlewave:// link while the app runs,\n"
    "hands it to the running app and exits; started again without one, brings its window back.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

// Qt's own options, which QApplication takes out of the arguments (written
// with one dash or two): those followed by a value, those without one, and
// those whose value follows "=".
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount"};
constexpr std::string_view kQtJoinedOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

template <std::size_t N> bool oneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

struct CommandLine {
    QString url;         // the brindlewave: link, if any
    QByteArray platform; // -platform's value, if given
};

// Reads the arguments before anything starts, so that a wrong one is answered
// without a display too. Returns the exit code when the launch ends here, else -1.
int readArguments(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Brindlewave %s\n", BRINDLEWAVE_VERSION);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (SingleInstance::isRequest(arg)) {
            line.url = arg;
            continue;
        }
        std::string_view name(argv[i]);
        if (name.starts_with("--")) name.remove_prefix(1);
        if (name.size() > 1 && name.front() == '-') {
            name.remove_prefix(1);
            if (oneOf(name, kQtFlags)) continue;
            if (oneOf(name, kQtOptionsWithValue) && i + 1 < argc) {
                const char* value = argv[++i];
                if (name == "platform") line.platform = value;
                // Qt's connection and ours (the key watch, synthetic keys) are to the same display.
                if (name == "display") qputenv("DISPLAY", value);
                continue;
            }
            bool joined = false;
            for (std::string_view prefix : kQtJoinedOptions)
                joined = joined || name.starts_with(prefix);
            if (joined) continue;
        }
        std::fprintf(stderr, "brindlewave: unknown argument: %s\n\n%s", argv[i], kUsage);
        return 2;
    }
    // No running instance could ever take it, and no retry can help.
    if (!SingleInstance::fits(line.url)) {
        std::fprintf(stderr, "brindlewave: the link is too long (%lld bytes; at most %lld)\n",
                     static_cast<long long>(line.url.toUtf8().size()),
                     static_cast<long long>(SingleInstance::maxMessageBytes()));
        return 2;
    }
    return -1;
}

// Whether Qt is to connect to an X11 display: its default platform without a
// Wayland session to choose instead, or xcb by name. Another platform named
// on purpose (offscreen, wayland…) is Qt's to answer for.
bool needsX11Display(const CommandLine& line) {
    const QByteArray wanted = line.platform.isEmpty() ? qgetenv("QT_QPA_PLATFORM") : line.platform;
    const QByteArray first = wanted.split(';').first().split(':').first().trimmed();
    if (first.isEmpty()) return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return first == "xcb";
}
} // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (const int code = readArguments(argc, argv, line); code >= 0) return code;
    const QString url = line.url;

    // A running instance takes the request (or just stays the only one)
    // before this launch makes an application or opens the display, which the
    // socket needs neither of: a file manager starts one launch per selected
    // file, all at once, and an X server takes only so many clients. Made
    // before the application, it is ended before it (below).
    QString unsafe;
    const QString socketPath = SingleInstance::defaultSocketPath(&unsafe);
    if (socketPath.isEmpty()) {
        // Neither handed over nor served there: another user could take it.
        std::fprintf(stderr, "brindlewave: %s\n", qPrintable(unsafe));
        return 1;
    }
    std::optional<SingleInstance> instance(std::in_place, socketPath);
    const SingleInstance::Outcome claim = instance->reserve(url);
    // Success only once the running instance said it has the link: a file
    // manager that sees it may forget the file.
    if (claim == SingleInstance::Outcome::HandedOver) return 0;
    if (claim == SingleInstance::Outcome::Busy) {
        // It keeps its socket, and this launch does not become a second instance.
        std::fputs("Brindlewave is running but did not answer in time; try again in a moment.\n", stderr);
        return 1;
    }
    if (claim == SingleInstance::Outcome::Full) {
        std::fputs("Brindlewave is busy: too many files are waiting; try again once some are done.\n",
                   stderr);
        return 1;
    }

    // Only the launch that is to be the running instance goes on; later ones
    // wait for it to listen. Qt would abort without a display.
    std::optional<X11DisplayHold> display;
    if (needsX11Display(line)) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fputs("brindlewave: an X11 display is needed; DISPLAY is not set\n", stderr);
            return 1;
        }
        if (!display.emplace().present()) {
            std::fprintf(stderr, "brindlewave: an X11 display is needed; cannot open the display %s\n",
                         qgetenv("DISPLAY").constData());
            return 1;
        }
    }

    QApplication app(argc, argv);
    display.reset(); // Qt has its own connection now
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Every service answers from here on; the Linux set replaces what works below.
    installUnavailablePlatform();
    // Logout and a terminal's Ctrl+C end the app as its Quit does.
    TerminationSignals::install();

    // Later launches hand their links to this one from now on.
    const bool listening = claim == SingleInstance::Outcome::Reserved && instance->listen();

    installLinuxPlatform();
    if (!listening) Log::write(QStringLiteral("Single instance: could not listen for later launches"));
    AppSettings::shared().loadKeys({});
    BrindlewaveApp shell;
    StartupManager& startup = StartupManager::shared();
    instance->setHasRoom([&startup] { return startup.hasRoom(); });
    QObject::connect(&*instance, &SingleInstance::messageReceived, &startup, &StartupManager::receiveURL);
    QObject::connect(&*instance, &SingleInstance::activated, &shell, &BrindlewaveApp::activate);
    if (!url.isEmpty()) startup.receiveURL(url);

    const int status = app.exec();
    // A document read still under way stops at its next page. One that does
    // not stop in time ends with the process, before the static destructors
    // tear the PDF library down beneath it (what must be kept was kept at
    // aboutToQuit).
    if (!FileTextExtraction::stopReads(std::chrono::seconds(1))) {
        Log::write(QStringLiteral("A document read did not stop in time: ending at once"));
        std::_Exit(status);
    }
    // Its socket's watchers belong to the application's event loop.
    instance.reset();
    return status;
}
