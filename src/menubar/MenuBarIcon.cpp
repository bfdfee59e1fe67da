#include "menubar/MenuBarIcon.h"

#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
constexpr int iconSize = 18;
const QColor standardRed(0xff, 0x3b, 0x30);
} // namespace

MenuBarIcon::MenuBarIcon(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    connect(&state_, &AppState::statusChanged, this, &MenuBarIcon::iconChanged);
    // A switch between light and dark look picks the other glyph.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool MenuBarIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        emit iconChanged();
    return QObject::eventFilter(watched, event);
}

MenuBarIcon::Symbol MenuBarIcon::symbolFor(const AppState::Status& status, bool templateLoads) {
    using K = AppState::Status::Kind;
    switch (status.kind) {
    case K::Recording:
        return Symbol::Record;
    case K::Loading:
    case K::Transcribing:
    case K::Polishing:
        return Symbol::Ellipsis;
    case K::Ready:
    case K::Done:
    case K::Error:
        break;
    }
    return templateLoads ? Symbol::Cassette : Symbol::Mic;
}

QStringList MenuBarIcon::templateCandidates(bool dark) {
    const QString name =
        dark ? QStringLiteral("cassetteTemplate-dark.png") : QStringLiteral("cassetteTemplate.png");
    return {QStringLiteral(":/icons/") + name,
            QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/") + name};
}

QIcon MenuBarIcon::loadTemplateImage(const QStringList& candidates) {
    for (const QString& path : candidates) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) continue; // missing or not an image: try the next one
        QIcon icon;
        QPixmap pm = QPixmap::fromImage(image);
        pm.setDevicePixelRatio(double(pm.width()) / iconSize);
        icon.addPixmap(pm);
        // A sharper companion drawn at twice the size, when one ships beside it.
        const QFileInfo info(path);
        const QString hiDpi =
            info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
        QPixmap pm2(hiDpi);
        if (!pm2.isNull()) {
            pm2.setDevicePixelRatio(double(pm2.width()) / iconSize);
            icon.addPixmap(pm2);
        }
        return icon;
    }
    return QIcon();
}

bool MenuBarIcon::darkPanel() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QStringList MenuBarIcon::candidates() const {
    return candidates_.isEmpty() ? templateCandidates(darkPanel()) : candidates_;
}

QIcon MenuBarIcon::icon() const {
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    const AppState::Status status = state_.status();
    // Only the idle statuses need the glyph file.
    QIcon glyph;
    if (symbolFor(status, true) == Symbol::Cassette) glyph = loadTemplateImage(candidates());
    switch (symbolFor(status, !glyph.isNull())) {
    case Symbol::Record:
        return Symbols::icon(QStringLiteral("record.circle.fill"), standardRed, iconSize);
    case Symbol::Ellipsis:
        return Symbols::icon(QStringLiteral("ellipsis.circle"), text, iconSize);
    case Symbol::Cassette:
        return glyph;
    case Symbol::Mic:
        return Symbols::icon(QStringLiteral("mic"), text, iconSize);
    }
    return QIcon();
}

MenuBarIcon::Symbol MenuBarIcon::symbol() const {
    const AppState::Status status = state_.status();
    const bool idle = symbolFor(status, true) == Symbol::Cassette;
    return symbolFor(status, idle && !loadTemplateImage(candidates()).isNull());
}

void MenuBarIcon::attach(QSystemTrayIcon* tray) {
    tray->setIcon(icon());
    connect(this, &MenuBarIcon::iconChanged, tray, [this, tray] { tray->setIcon(icon()); });
}
