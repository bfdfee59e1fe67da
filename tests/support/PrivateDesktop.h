#pragma once

#include "PrivateServers.h"

#include <QApplication>
#include <QTest>

// The main() of a desktop test that needs a display of its own: starts an X
// server (and a window manager when asked), points this process at it, and
// runs the test object in a QApplication there.
template <class TestObject> int runOnPrivateDisplay(int argc, char** argv, bool withWindowManager = false) {
    PrivateXServer x;
    if (!x.start()) {
        qCritical("could not start Xvfb");
        return 1;
    }
    PrivateWindowManager wm;
    if (withWindowManager && !wm.start(x.display())) {
        qCritical("could not start the window manager");
        return 1;
    }
    qputenv("DISPLAY", x.display().toUtf8());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}
