#include "core/PasteService.h"
#include "base/MainThread.h"

#include "base/Log.h"
#include "platform/KeystrokeFallback.h"
#include "platform/Notifier.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SyntheticKeys.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

namespace {

bool simulatePaste() {
    if (!Platform::get<Permissions>().accessibilityTrusted()) return false;
    return Platform::get<SyntheticKeys>().typePasteShortcut();
}

} // namespace

void PasteService::paste(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
    Log::write(QStringLiteral("PasteService: text copied to clipboard"));
    // Let the clipboard change settle before the keystroke.
    QThread::usleep(50000);

    if (simulatePaste()) {
        Log::write(QStringLiteral("PasteService: auto-paste OK (CGEvent)"));
        return;
    }
    if (Platform::get<KeystrokeFallback>().typePasteShortcut()) {
        Log::write(QStringLiteral("PasteService: auto-paste OK (AppleScript)"));
        return;
    }
    Log::write(QStringLiteral("PasteService: auto-paste failed, text is in clipboard"));
    MainThread::post(QCoreApplication::instance(), [] {
        Platform::get<Notifier>().notify(QStringLiteral("Brindlewave"),
                                         QStringLiteral("Text copied — press Ctrl+V to paste"));
    });
}
