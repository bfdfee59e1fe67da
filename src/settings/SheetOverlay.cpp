/*
 * Holds one sheet at a time over a covered widget. present() takes a sheet, disables the covered
 * widget and centres the sheet. dismiss() removes the sheet, re-enables the covered widget and
 * hides the overlay, so the overlay shows only while it holds a sheet.
 */
#include "settings/SheetOverlay.h"

#include <QPainter>

SheetOverlay::SheetOverlay(QWidget* covered, QWidget* parent) : QWidget(parent), covered_(covered) {
    hide();
}

void SheetOverlay::present(QWidget* sheet) {
    // Any sheet already on show is dismissed first, so replacing one never leaves two.
    dismiss();
    sheet_ = sheet;
    sheet->setParent(this);
    // Filled with the window colour so the dim does not show through the sheet.
    sheet->setAutoFillBackground(true);
    sheet->setBackgroundRole(QPalette::Window);
    covered_->setEnabled(false);
    raise();
    // Shown before place(), so the sheet is centred in the overlay's current size.
    show();
    place();
    sheet->show();
    sheet->setFocus(Qt::OtherFocusReason); // its focus proxy, the first field
}

void SheetOverlay::dismiss() {
    if (sheet_) {
        sheet_->hide();
        // The delete is deferred because dismiss can be reached from inside the sheet's own
        // handlers, as Create does.
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    covered_->setEnabled(true);
    hide();
}

void SheetOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at an alpha of 70 out of 255, about 27 percent, over the whole window.
    p.fillRect(rect(), QColor(0, 0, 0, 70));
    if (!sheet_) return;
    p.setRenderHint(QPainter::Antialiasing);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.25f);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    // Growing the rectangle by half a pixel lays the one-pixel outline just outside the sheet's
    // edge.
    p.drawRect(QRectF(sheet_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5));
}

void SheetOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SheetOverlay::place() {
    if (!sheet_) return;
    sheet_->adjustSize();
    const QSize size = sheet_->size().boundedTo(this->size());
    // The sheet is centred and never larger than the overlay. For example, a 450 by 300 sheet in a
    // 540 by 460 overlay is placed at 45, 80.
    sheet_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}
