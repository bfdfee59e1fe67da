#pragma once

#include <QPointer>
#include <QWidget>

// Dims the window and holds one sheet centred over it; the covered content
// takes no input while a sheet is on show. Escape and Return reach the sheet
// as key presses its fields leave alone.
class SheetOverlay : public QWidget {
    Q_OBJECT
  public:
    SheetOverlay(QWidget* covered, QWidget* parent);

    // Shows `sheet` (taking it over) in place of any sheet on show.
    void present(QWidget* sheet);
    void dismiss();
    QWidget* sheet() const { return sheet_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();

    QWidget* covered_;
    QPointer<QWidget> sheet_;
};
