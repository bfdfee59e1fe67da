#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class QWidget;

// Pictures of widgets for tests: probes read pixels of a rendering on a known
// background; saved grabs land in "grabs/" beside the test executable so a
// person can look at them after a run.
namespace WidgetGrabs {
// Renders `w` (with its children and effects) over `background`.
QImage render(QWidget* w, const QColor& background);
// Saves render(w, background) as grabs/<name>.png; returns the file's path.
QString save(QWidget* w, const QString& name, const QColor& background = QColor(0x3a, 0x3f, 0x4b));
// Saves a picture (a grab of the screen) as grabs/<name>.png; returns the file's path.
QString save(const QImage& image, const QString& name);
// A PNG file's bytes: one colour all over (for servers that hand out images).
QByteArray solidPng(const QColor& colour, QSize size = QSize(32, 20));
} // namespace WidgetGrabs
