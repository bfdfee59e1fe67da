#include "menubar/MenuBarIcon.h"

#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

namespace {
constexpr int iconSize = 18;
constexpr int coreLevel = 0xf4;    // near white
constexpr int outlineLevel = 0x1c; // near black
const QColor standardRed(0xff, 0x3b, 0x30);
} // namespace

MenuBarIcon::MenuBarIcon(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    connect(&state_, &AppState::statusChanged, this, &MenuBarIcon::iconChanged);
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

QStringList MenuBarIcon::templateCandidates() {
    const QString name = QStringLiteral("cassetteTemplate.png");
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

QIcon MenuBarIcon::onAnyPanel(const QIcon& glyph) {
    QIcon out;
    for (const int scale : {1, 2}) {
        const int side = iconSize * scale;
        const QImage shape =
            glyph.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (shape.isNull()) continue;
        // The outline: the shape grown by one point, dark; the shape itself on top, light.
        QImage image(shape.size(), QImage::Format_ARGB32);
        const int grow = scale;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                int halo = 0;
                for (int dy = -grow; dy <= grow; ++dy)
                    for (int dx = -grow; dx <= grow; ++dx)
                        if (shape.valid(x + dx, y + dy))
                            halo = std::max(halo, qAlpha(shape.pixel(x + dx, y + dy)));
                const int core = qAlpha(shape.pixel(x, y));
                // The light core over the dark halo, blended by the core's coverage.
                const int alpha = core + halo * (255 - core) / 255;
                const int level =
                    alpha == 0 ? 0 : (outlineLevel * halo * (255 - core) / 255 + coreLevel * core) / alpha;
                image.setPixel(x, y, qRgba(level, level, level, alpha));
            }
        }
        QPixmap pm = QPixmap::fromImage(image);
        pm.setDevicePixelRatio(scale);
        out.addPixmap(pm);
    }
    return out;
}

QStringList MenuBarIcon::candidates() const {
    return candidates_.isEmpty() ? templateCandidates() : candidates_;
}

QIcon MenuBarIcon::icon() const {
    const AppState::Status status = state_.status();
    // Only the idle statuses need the glyph file.
    QIcon glyph;
    if (symbolFor(status, true) == Symbol::Cassette) glyph = loadTemplateImage(candidates());
    return draw(symbolFor(status, !glyph.isNull()), glyph);
}

QIcon MenuBarIcon::draw(Symbol symbol, const QIcon& glyph) {
    const QColor shape(Qt::black); // only the shape counts: onAnyPanel colours it
    switch (symbol) {
    case Symbol::Record:
        return Symbols::icon(QStringLiteral("record.circle.fill"), standardRed, iconSize);
    case Symbol::Ellipsis:
        return onAnyPanel(Symbols::icon(QStringLiteral("ellipsis.circle"), shape, iconSize));
    case Symbol::Cassette:
        return onAnyPanel(glyph);
    case Symbol::Mic:
        return onAnyPanel(Symbols::icon(QStringLiteral("mic"), shape, iconSize));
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
    // Every step of a dictation changes the status, and a new tray picture is
    // drawn and sent to the tray host each time: the busy symbols are drawn
    // once, and a status that keeps the symbol sends nothing.
    auto shown = std::make_shared<std::optional<Symbol>>();
    // Drawn now, while the launch waits anyway, not on the first dictation's way.
    auto drawn = std::make_shared<QHash<int, QIcon>>();
    for (const Symbol busy : {Symbol::Record, Symbol::Ellipsis})
        drawn->insert(int(busy), draw(busy, QIcon()));
    connect(this, &MenuBarIcon::iconChanged, tray, [this, tray, shown, drawn] {
        const Symbol busy = symbolFor(state_.status(), true);
        if (busy == Symbol::Cassette) { // idle: the glyph file is read anew
            shown->reset();
            tray->setIcon(icon());
            return;
        }
        if (*shown == busy) return;
        *shown = busy;
        auto it = drawn->find(int(busy));
        if (it == drawn->end()) it = drawn->insert(int(busy), icon());
        tray->setIcon(*it);
    });
}
