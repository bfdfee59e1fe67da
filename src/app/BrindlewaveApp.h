#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class MenuBarIcon;
class QMenu;
class QSystemTrayIcon;

// The app's shell: the tray icon whose click opens the menu-bar window beside
// it, and the windows "settings", "onboarding" and "history", each created once
// and raised when opened again. Creating it creates the controller and the
// launch sequence.
class BrindlewaveApp : public QObject {
    Q_OBJECT
  public:
    explicit BrindlewaveApp(QObject* parent = nullptr);
    ~BrindlewaveApp() override;
    static BrindlewaveApp* instance();

    // Opens (or raises) the window with this id.
    void openWindow(const QString& id);
    QWidget* window(const QString& id) const { return windows_.value(id); }
    QWidget* menuBarWindow() const { return popup_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    void toggleMenuBarWindow();

  private:
    QWidget* createWindow(const QString& id);
    void placePopup();

    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    MenuBarIcon* icon_ = nullptr;
    QPointer<QWidget> popup_;
    QHash<QString, QPointer<QWidget>> windows_;
};
