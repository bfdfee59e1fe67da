#include "menubar/EqualizerOverlay.h"

#include "core/AppSettings.h"
#include "menubar/CassetteOverlayContent.h"
#include "menubar/EqualizerPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString enabledKey = QStringLiteral("equalizerEnabled");
}

EqualizerOverlay& EqualizerOverlay::shared() {
    static EqualizerOverlay* instance = new EqualizerOverlay();
    return *instance;
}

EqualizerOverlay::EqualizerOverlay(QObject* parent) : QObject(parent), screenLocator_(&focusedScreen) {}

EqualizerOverlay::~EqualizerOverlay() {
    delete panel_;
}

bool EqualizerOverlay::isEnabled() const {
    return AppSettings::shared().value(enabledKey, true).toBool();
}

void EqualizerOverlay::setEnabled(bool enabled) {
    AppSettings::shared().setValue(enabledKey, enabled);
}

// The focused window usually belongs to another program, which X11 does not
// tell us cheaply; the pointer is on the screen the user works on. Our own
// focused window wins when there is one.
QScreen* EqualizerOverlay::focusedScreen() {
    if (QWindow* w = QGuiApplication::focusWindow()) return w->screen();
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}

void EqualizerOverlay::show() {
    if (!isEnabled()) return;
    if (!panel_) {
        panel_ = new EqualizerPanel();
        content_ = new CassetteOverlayContent(panel_);
        auto* layout = new QVBoxLayout(panel_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content_);
    }
    panel_->positionAtBottom(screenLocator_ ? screenLocator_() : nullptr);
    panel_->show();
    panel_->raise();
}

void EqualizerOverlay::hide() {
    if (panel_) panel_->hide();
}
