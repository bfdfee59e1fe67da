/*
 * Builds the overlay panel with the cassette content at the first show while enabled, then reuses
 * it. Each show places the panel again on the screen that the locator returns. The enabled flag
 * lives in AppSettings and is read on every call.
 */
#include "menubar/EqualizerOverlay.h"

#include "core/AppSettings.h"
#include "menubar/CassetteOverlayContent.h"
#include "menubar/EqualizerPanel.h"
#include "ui/FocusedScreen.h"

#include <QVBoxLayout>

namespace {
const QString enabledKey = QStringLiteral("equalizerEnabled");
}

EqualizerOverlay& EqualizerOverlay::shared() {
    static EqualizerOverlay* instance = new EqualizerOverlay();
    return *instance;
}

// The locator starts as focusedScreen; setScreenLocator may replace it.
EqualizerOverlay::EqualizerOverlay(QObject* parent) : QObject(parent), screenLocator_(&focusedScreen) {}

EqualizerOverlay::~EqualizerOverlay() {
    // The panel has no parent, so it is deleted here, and the content goes with it as the panel's
    // child.
    delete panel_;
}

bool EqualizerOverlay::isEnabled() const {
    return AppSettings::shared().value(enabledKey, true).toBool();
}

void EqualizerOverlay::setEnabled(bool enabled) {
    AppSettings::shared().setValue(enabledKey, enabled);
}

QScreen* EqualizerOverlay::focusedScreen() {
    return FocusedScreen::find();
}

void EqualizerOverlay::show() {
    if (!isEnabled()) return;
    // The panel is created only once; later calls only place it and raise it.
    if (!panel_) {
        panel_ = new EqualizerPanel();
        content_ = new CassetteOverlayContent(panel_);
        auto* layout = new QVBoxLayout(panel_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content_);
    }
    // An empty locator gives a null screen.
    panel_->positionAtBottom(screenLocator_ ? screenLocator_() : nullptr);
    panel_->show();
    panel_->raise();
}

void EqualizerOverlay::hide() {
    // Before the first show there is no panel, and nothing happens.
    if (panel_) panel_->hide();
}
