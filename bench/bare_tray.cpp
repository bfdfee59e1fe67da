// The reference for the idle cost: a bare Qt tray icon with a menu and nothing
// else, measured beside the app by bench/measure_road.sh. Not a test.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap glyph(22, 22);
    glyph.fill(Qt::transparent);
    {
        QPainter p(&glyph);
        p.setBrush(Qt::gray);
        p.drawRoundedRect(3, 6, 16, 10, 2, 2);
    }
    QSystemTrayIcon tray{QIcon(glyph)};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    return app.exec();
}
