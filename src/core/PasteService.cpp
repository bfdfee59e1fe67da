/*
 * Runs one paste as a fixed chain: the front application's id picks the shortcut, the text goes
 * onto the clipboard, then synthetic keys are tried, then the keystroke fallback. A notification
 * ends the chain when there are no keys to type or both tries fail. Each step logs what it did,
 * and the notification is posted to the main event queue rather than shown inline.
 */
#include "core/PasteService.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "platform/KeystrokeFallback.h"
#include "platform/Notifier.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSet>
#include <QThread>

namespace {

// Answers false without typing when accessibility is not trusted, which sends paste on to the
// keystroke fallback.
bool simulatePaste(PasteShortcut shortcut) {
    if (!Platform::get<Permissions>().accessibilityTrusted()) return false;
    return Platform::get<SyntheticKeys>().typePasteShortcut(shortcut);
}

// The keys text is captured by value because the notification runs later from the main queue,
// after paste has returned.
void notify(const QString& keys) {
    MainThread::post(QCoreApplication::instance(), [keys] {
        Platform::get<Notifier>().notify(QStringLiteral("Brindlewave"),
                                         QStringLiteral("Text copied \u2014 press ") + keys +
                                             QStringLiteral(" to paste"));
    });
}

} // namespace

std::optional<PasteShortcut> PasteService::shortcutFor(const QString& applicationId) {
    // WM_CLASS classes and application ids, lower-case.
    static const QSet<QString> controlShiftV = {
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"),
        QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("org.xfce.terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("wezterm"),
        QStringLiteral("terminator"),
    };
    // These paste only the primary selection (Shift+Insert, the middle button).
    static const QSet<QString> noClipboardKey = {
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
    };
    // Lower-casing makes the match case-blind: "Konsole" finds the Ctrl+Shift+V set, "XTerm" gives
    // none, and any unlisted id, an empty one included, gets Ctrl+V.
    const QString id = applicationId.toLower();
    if (controlShiftV.contains(id)) return PasteShortcut::ControlShiftV;
    if (noClipboardKey.contains(id)) return std::nullopt;
    return PasteShortcut::ControlV;
}

void PasteService::paste(const QString& text) {
    const QString application = Platform::get<Workspace>().frontmostApplicationId();
    const std::optional<PasteShortcut> shortcut = shortcutFor(application);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // Clearing first drops every format the old clipboard content offered, so only the new
        // text remains.
        clipboard->clear();
        clipboard->setText(text);
        // Only for terminals without a clipboard key, and only where the system has a primary
        // selection, is the text also put there, so Shift+Insert pastes it.
        if (!shortcut && clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
    }
    Log::write(QStringLiteral("PasteService: text copied to clipboard"));
    if (!shortcut) {
        Log::write(QStringLiteral("PasteService: no clipboard paste key in ") + application +
                   QStringLiteral(", text is in clipboard"));
        notify(QStringLiteral("Shift+Insert"));
        return;
    }
    // Let the clipboard change settle before the keystroke.
    QThread::usleep(50000);

    if (simulatePaste(*shortcut)) {
        Log::write(QStringLiteral("PasteService: auto-paste OK (CGEvent)"));
        return;
    }
    // Reached when synthetic keys are refused or fail; the fallback types the same shortcut.
    if (Platform::get<KeystrokeFallback>().typePasteShortcut(*shortcut)) {
        Log::write(QStringLiteral("PasteService: auto-paste OK (AppleScript)"));
        return;
    }
    Log::write(QStringLiteral("PasteService: auto-paste failed, text is in clipboard"));
    notify(*shortcut == PasteShortcut::ControlShiftV ? QStringLiteral("Ctrl+Shift+V")
                                                     : QStringLiteral("Ctrl+V"));
}
