#pragma once

#include <QTimer>
#include <QWidget>

// An indeterminate spinner: twelve spokes whose brightness runs round. The
// timer runs only while the spinner is visible.
class SpinnerView : public QWidget {
    Q_OBJECT
  public:
    explicit SpinnerView(int diameter, QWidget* parent = nullptr);
    bool isSpinning() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    QTimer timer_;
    int step_ = 0;
};
