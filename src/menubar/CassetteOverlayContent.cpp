/*
 * Shows the cassette, centred and with a drop shadow. A change of the app status, or a change of
 * the cassetteOpacity setting, leads to refresh, which reads the current values instead of any
 * signal payload.
 */
#include "menubar/CassetteOverlayContent.h"

#include "core/AppSettings.h"
#include "core/AppState.h"
#include "ui/CassetteView.h"

#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

CassetteOverlayContent::CassetteOverlayContent(QWidget* parent)
    : CassetteOverlayContent(AppState::shared(), AppSettings::shared(), parent) {}

// The state and the settings are held by reference, so they must outlive this widget. The cassette
// and the effect are its children.
CassetteOverlayContent::CassetteOverlayContent(AppState& state, AppSettings& settings, QWidget* parent)
    : QWidget(parent), state_(state), settings_(settings), cassette_(new CassetteView(false, 1.0, this)),
      shadow_(new QGraphicsDropShadowEffect(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cassette_, 0, Qt::AlignCenter);
    shadow_->setBlurRadius(6);
    shadow_->setOffset(0, 3);
    cassette_->setGraphicsEffect(shadow_);
    connect(&state_, &AppState::statusChanged, this, &CassetteOverlayContent::refresh);
    // Changes to any other setting are ignored.
    connect(&settings_, &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("cassetteOpacity")) refresh();
    });
    // This first refresh makes the first paint match the current status before any signal arrives.
    refresh();
}

double CassetteOverlayContent::shadowOpacity() const {
    return shadow_->color().alphaF();
}

void CassetteOverlayContent::refresh() {
    // The clamp keeps the opacity between 0 and 1, so a stored 1.4 counts as 1.0 and -0.2 counts
    // as 0.
    const double opacity = std::clamp(settings_.cassetteOpacity(), 0.0, 1.0);
    cassette_->setActive(state_.status().kind == AppState::Status::Kind::Recording);
    cassette_->setDrawingOpacity(opacity);
    // The shadow's alpha follows the cassette's opacity: at 0.5 it is 0.15, and at 0 the shadow
    // disappears together with the cassette.
    shadow_->setColor(QColor::fromRgbF(0, 0, 0, static_cast<float>(0.3 * opacity)));
}
