#pragma once

#include <QObject>

class QWidget;

// Lets the mouse wheel over a control without focus (a picker, a slider) scroll the page
// around it instead of changing the control's value.
class WheelGuard : public QObject {
    Q_OBJECT
  public:
    // Guards `control` for as long as it lives; it takes focus by click or Tab only.
    static void install(QWidget* control);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};
