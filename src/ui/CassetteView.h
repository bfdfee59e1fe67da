#pragma once

#include <QTimer>
#include <QWidget>

#include <optional>

// The small animated cassette: still and dim when inactive; when active the
// spools turn, a wavy tape strand runs between them and a coral light glows.
// Once the spools have started turning they keep turning for the life of the
// view. The animation timer runs only while the view is visible and has
// something that moves, so a hidden cassette costs nothing.
class CassetteView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double bodyWidth = 52;
    static constexpr double bodyHeight = 32;
    static constexpr double spinSeconds = 0.8; // one full turn
    static constexpr double waveSeconds = 0.5; // one full cycle of the strand's phase
    static constexpr int frameIntervalMs = 16;

    // `scale` enlarges the whole drawing uniformly (the file panel shows it at 2.5).
    explicit CassetteView(bool isActive = false, double scale = 1.0, QWidget* parent = nullptr);
    // The head of a panel's waiting screen: the cassette centred in a band
    // `height` pixels high.
    static QWidget* centredBand(CassetteView* cassette, int height);

    bool isActive() const { return active_; }
    void setActive(bool active);
    double scale() const { return scale_; }
    // For a caller that fades the whole drawing.
    void setDrawingOpacity(double opacity);
    double drawingOpacity() const { return opacity_; }

    // Spool angle in degrees, [0, 360); 0 until the first activation.
    double rotation() const;
    // Tape strand phase in radians, [0, 2π); restarts at 0 at every activation.
    double tapePhase() const;
    bool isAnimating() const { return timer_.isActive(); }

    QSize sizeHint() const override { return size(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void startSpinning();
    void updateTimer();
    double now() const;
    void paintSpool(QPainter& p, QPointF centre, double angle) const;
    void paintDrawing(QPainter& p) const;

    bool active_ = false;
    double scale_ = 1.0;
    double opacity_ = 1.0;
    std::optional<double> spinStart_;
    double strandStart_ = 0;
    QTimer timer_;
};
