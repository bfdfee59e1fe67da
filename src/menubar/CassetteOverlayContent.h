#pragma once

#include <QWidget>

class AppState;
class AppSettings;
class CassetteView;
class QGraphicsDropShadowEffect;

// The overlay panel's content: the cassette, centred, active exactly while
// the controller records, faded to the cassetteOpacity setting and lifted by
// a soft shadow. Shows no text.
class CassetteOverlayContent : public QWidget {
    Q_OBJECT
  public:
    explicit CassetteOverlayContent(QWidget* parent = nullptr);
    CassetteOverlayContent(AppState& state, AppSettings& settings, QWidget* parent = nullptr);

    CassetteView* cassette() const { return cassette_; }
    double shadowOpacity() const;

  private:
    void refresh();

    AppState& state_;
    AppSettings& settings_;
    CassetteView* cassette_;
    QGraphicsDropShadowEffect* shadow_;
};
