#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>

class MenuBarIcon;
class QMenu;

// The app's shell: the tray icon whose click opens the menu-bar window beside
// it, and the windows "settings", "onboarding" and "history", raised when
// opened again while open. "onboarding" and "history" are created once;
// "settings" is made anew at each opening after a close. Creating the shell
// creates the controller and the launch sequence. Without a tray host (stock
// GNOME) the icon cannot be reached: the menu-bar window then opens as an
// ordinary window. A later plain launch of the app brings back what is open,
// or the menu-bar window when nothing is.
class BrindlewaveApp : public QObject {
    Q_OBJECT
  public:
    // `trayHostPresent` is asked once, at creation.
    explicit BrindlewaveApp(QObject* parent = nullptr,
                            std::function<bool()> trayHostPresent = &QSystemTrayIcon::isSystemTrayAvailable);
    ~BrindlewaveApp() override;
    static BrindlewaveApp* instance();

    // Opens (or raises) the window with this id.
    void openWindow(const QString& id);
    QWidget* window(const QString& id) const { return windows_.value(id); }
    QWidget* menuBarWindow() const { return popup_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    void toggleMenuBarWindow();
    bool menuBarIsOrdinaryWindow() const { return ordinaryWindow_; }
    // A later launch without a URL: brings back every open window (the setup
    // wizard in front) and the menu-bar window where no tray icon can show it;
    // with no window open, opens the menu-bar window beside the icon.
    void activate();

  private:
    QWidget* createWindow(const QString& id);
    void placePopup();
    void ensureMenuBarView();
    void showOrdinaryWindow();
    static void bringBack(QWidget* window);

    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    MenuBarIcon* icon_ = nullptr;
    QPointer<QWidget> popup_;
    bool ordinaryWindow_ = false; // no tray host: the menu-bar window is an ordinary window
    QHash<QString, QPointer<QWidget>> windows_;
};
