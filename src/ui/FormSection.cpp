/*
 * Stacks a header label, a painted card and a word-wrapped footer. The card has its own
 * zero-spacing layout. addRow puts a divider before every row but the first and wraps each row in
 * a padding frame, keeping rows_, frames_ and dividers_ in step. clearRows takes the frames and
 * dividers out of the layout and schedules their deletion. Each row sits in its frame's layout, so
 * it goes with the frame.
 */
#include "ui/FormSection.h"

#include "ui/ViewStyle.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The card behind the rows: a rounded area a shade off the window's background.
class Card : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        QColor fill = pal.color(QPalette::Base);
        QColor edge = pal.color(QPalette::WindowText);
        // The edge is the text colour at 12% opacity, a faint outline that suits both light and
        // dark palettes.
        edge.setAlphaF(0.12f);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        // The half-pixel inset puts the one-pixel antialiased outline on whole pixels inside the
        // widget's rect.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
};
} // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    header_ = ViewStyle::label(header, ViewStyle::bodySize, palette().color(QPalette::WindowText), this);
    header_->setFont(ViewStyle::font(ViewStyle::bodySize, QFont::DemiBold));
    header_->setContentsMargins(4, 0, 0, 0);
    // A hidden header takes no room in the layout, so the card moves to the top.
    header_->setVisible(!header.isEmpty());
    layout->addWidget(header_);

    card_ = new Card(this);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(10, 3, 10, 3);
    cardLayout_->setSpacing(0);
    layout->addWidget(card_);

    footer_ = ViewStyle::label(QString(), ViewStyle::captionSize, ViewStyle::secondary(palette()), this);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(4, 0, 4, 0);
    footer_->hide();
    layout->addWidget(footer_);
}

void FormSection::addRow(QWidget* row) {
    // Dividers go only between rows, so n rows get n - 1 dividers.
    if (!rows_.isEmpty()) {
        QFrame* line = ViewStyle::divider(card_);
        cardLayout_->addWidget(line);
        dividers_.append(line);
    }
    // A frame of the row's own pads it without fixing its height.
    auto* frame = new QWidget(card_);
    auto* padding = new QVBoxLayout(frame);
    padding->setContentsMargins(0, 5, 0, 5);
    padding->addWidget(row);
    cardLayout_->addWidget(frame);
    frames_.append(frame);
    rows_.append(row);
}

void FormSection::clearRows() {
    // The loop walks a concatenated copy of both lists. Deleting a frame also deletes the row
    // inside it.
    for (QWidget* w : frames_ + dividers_) {
        cardLayout_->removeWidget(w);
        // Deletion waits for the event loop, so hiding removes the widget from view at once.
        w->hide();
        w->deleteLater();
    }
    rows_.clear();
    frames_.clear();
    dividers_.clear();
}

void FormSection::setFooter(const QString& text) {
    footer_->setText(text);
    // An empty text hides the footer, so it takes no space.
    footer_->setVisible(!text.isEmpty());
}
