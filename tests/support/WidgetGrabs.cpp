/*
 * Renders widgets into images and writes images as PNG files. render() lays out a widget and
 * paints it with its children over a filled background, save() writes any image under grabs/
 * beside the executable, and solidPng() builds PNG bytes in memory.
 */
#include "WidgetGrabs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace WidgetGrabs {

QImage render(QWidget* w, const QColor& background) {
    w->ensurePolished();
    // Activating the layout first gives the children their geometry even for a widget that was
    // never shown.
    if (QLayout* l = w->layout()) l->activate();
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return image;
}

QString save(QWidget* w, const QString& name, const QColor& background) {
    return save(render(w, background), name);
}

QString save(const QImage& image, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path);
    return path;
}

QByteArray solidPng(const QColor& colour, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace WidgetGrabs
