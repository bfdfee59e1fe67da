#include "app/BrindlewaveApp.h"

#include "app/AppWiring.h"
#include "base/Log.h"
#include "core/AppState.h"
#include "core/PermissionManager.h"
#include "core/StartupManager.h"
#include "menubar/HistoryView.h"
#include "menubar/MenuBarIcon.h"
#include "menubar/MenuBarView.h"
#include "onboarding/OnboardingView.h"
#include "platform/Notifier.h"
#include "platform/Platform.h"
#include "search/SearchPanel.h"
#include "search/SearchPanelManager.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

namespace {
BrindlewaveApp* g_instance = nullptr;

struct WindowSpec {
    const char* id;
    const char* title;
};
constexpr WindowSpec kWindows[] = {
    {"settings", "Brindlewave Settings"},
    {"onboarding", "Brindlewave Setup"},
    {"history", "Transcription History"},
};

// The app's own icon in the sizes window managers and task lists ask for
// (Qt here reads no SVG, so these are drawn beside the scalable one).
QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/brindlewave-%1.png").arg(size), QSize(size, size));
    return icon;
}
} // namespace

BrindlewaveApp* BrindlewaveApp::instance() {
    return g_instance;
}

BrindlewaveApp::BrindlewaveApp(QObject* parent, std::function<bool()> trayHostPresent) : QObject(parent) {
    g_instance = this;
    // Before any window exists, so every window carries the icon and the
    // window manager ties it to the menu entry.
    QApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("brindlewave"));
    AppWiring::install();
    AppState& state = AppState::shared();
    StartupManager::shared();

    tray_ = new QSystemTrayIcon(this);
    icon_ = new MenuBarIcon(state, this);
    icon_->attach(tray_);
    tray_->setToolTip(QStringLiteral("Brindlewave"));

    // Some tray hosts only ever show a menu; give them the main actions.
    trayMenu_ = new QMenu();
    trayMenu_->addAction(QStringLiteral("Open Brindlewave"), this, &BrindlewaveApp::toggleMenuBarWindow);
    trayMenu_->addAction(QStringLiteral("History"), this, [this] { openWindow(QStringLiteral("history")); });
    trayMenu_->addAction(QStringLiteral("Settings"), this,
                         [this] { openWindow(QStringLiteral("settings")); });
    trayMenu_->addSeparator();
    trayMenu_->addAction(QStringLiteral("Quit Brindlewave"), qApp, &QCoreApplication::quit);
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            toggleMenuBarWindow();
    });
    tray_->show();

    // Said once per launch; the menu-bar window keeps saying it under the status.
    if (const QString notice = PermissionManager::sessionNotice(); !notice.isEmpty())
        Platform::get<Notifier>().notify(QStringLiteral("Brindlewave"), notice);

    if (trayHostPresent && !trayHostPresent()) {
        ordinaryWindow_ = true;
        Log::write(
            QStringLiteral("No system tray found: the Brindlewave window opens as an ordinary window"));
        showOrdinaryWindow();
    }
}

void BrindlewaveApp::activate() {
    // What is open comes back, minimised or behind others: the windows, the
    // menu-bar window where no tray icon can show it, the search panel where
    // it stands, and the setup wizard last, in front, while it runs. A desktop
    // without a task bar has no other way back to a minimised window. With
    // nothing open, the menu-bar window opens as a click on the icon opens it.
    bool open = false;
    const auto back = [&open](QWidget* w) {
        if (!w || !w->isVisible()) return;
        bringBack(w);
        open = true;
    };
    for (const QPointer<QWidget>& w : std::as_const(windows_))
        back(w);
    if (ordinaryWindow_) showOrdinaryWindow();
    back(SearchPanelManager::shared().panel());
    back(AppWiring::onboardingPanel());
    if (!open && !ordinaryWindow_ && !(popup_ && popup_->isVisible())) toggleMenuBarWindow();
}

void BrindlewaveApp::bringBack(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

BrindlewaveApp::~BrindlewaveApp() {
    if (g_instance == this) g_instance = nullptr;
    for (auto& w : windows_)
        if (w) delete w.data();
    delete popup_.data();
    delete trayMenu_;
}

QWidget* BrindlewaveApp::createWindow(const QString& id) {
    for (const WindowSpec& spec : kWindows) {
        if (id != QLatin1String(spec.id)) continue;
        QWidget* content = nullptr;
        if (id == QLatin1String("settings"))
            content = new SettingsView();
        else if (id == QLatin1String("onboarding"))
            content = new OnboardingView();
        else
            content = new HistoryView();
        auto* window = new QWidget(nullptr, Qt::Window);
        if (auto* wizard = qobject_cast<OnboardingView*>(content))
            connect(wizard, &OnboardingView::dismissRequested, window, &QWidget::close);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->setWindowTitle(QString::fromUtf8(spec.title));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window->adjustSize();
        if (id == QLatin1String("settings")) {
            // Fresh state at every opening: closing the window ends its content.
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->setFixedSize(window->sizeHint());
        }
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        return window;
    }
    return nullptr;
}

void BrindlewaveApp::openWindow(const QString& id) {
    QPointer<QWidget>& slot = windows_[id];
    // A closed settings window may still wait for its deletion: never show it again.
    if (id == QLatin1String("settings") && slot && !slot->isVisible()) {
        slot->deleteLater();
        slot = nullptr;
    }
    if (!slot) slot = createWindow(id);
    if (!slot) return;
    bringBack(slot);
}

void BrindlewaveApp::ensureMenuBarView() {
    if (popup_) return;
    auto* view = new MenuBarView();
    if (ordinaryWindow_) {
        view->setWindowFlags(Qt::Window);
        view->setWindowTitle(QStringLiteral("Brindlewave"));
        view->setAttribute(Qt::WA_QuitOnClose, false);
    } else {
        view->setWindowFlags(Qt::Popup);
    }
    // Opening a window closes the popup first, as a menu would; the ordinary window stays.
    connect(view, &MenuBarView::historyRequested, this, [this, view] {
        if (!ordinaryWindow_) view->hide();
        openWindow(QStringLiteral("history"));
    });
    connect(view, &MenuBarView::settingsRequested, this, [this, view] {
        if (!ordinaryWindow_) view->hide();
        openWindow(QStringLiteral("settings"));
    });
    connect(view, &MenuBarView::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    popup_ = view;
}

void BrindlewaveApp::showOrdinaryWindow() {
    const bool created = !popup_;
    ensureMenuBarView();
    if (created) {
        popup_->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            popup_->move(screen->availableGeometry().center() - popup_->rect().center());
    }
    bringBack(popup_);
}

void BrindlewaveApp::toggleMenuBarWindow() {
    if (ordinaryWindow_) {
        showOrdinaryWindow();
        return;
    }
    ensureMenuBarView();
    if (popup_->isVisible()) {
        popup_->hide();
        return;
    }
    popup_->adjustSize();
    placePopup();
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
}

// Beside the tray icon when the host tells where it is, else at the pointer;
// always inside the screen's free area.
void BrindlewaveApp::placePopup() {
    const QRect iconRect = tray_->geometry();
    const QPoint anchor = iconRect.isValid() ? iconRect.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = popup_->size();
    int x = anchor.x() - size.width() / 2;
    int y = iconRect.isValid()
                ? (iconRect.center().y() < area.center().y() ? iconRect.bottom() + 4
                                                             : iconRect.top() - size.height() - 4)
                : anchor.y();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
    popup_->move(x, y);
}
