/*
 * Holds a scrolling column whose content widget keeps a vertical layout ending in a stretch.
 * addSection inserts each widget just before that stretch, so sections stack from the top and any
 * spare height gathers below them.
 */
#include "ui/FormPage.h"

#include <QFrame>
#include <QVBoxLayout>

FormPage::FormPage(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // With widgetResizable set, the content then follows the viewport's width and never scrolls
    // sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget(this);
    content_->setBackgroundRole(QPalette::Window);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(18, 14, 18, 14);
    layout_->setSpacing(16);
    layout_->addStretch(1);
    setWidget(content_);
    viewport()->setBackgroundRole(QPalette::Window);
}

void FormPage::addSection(QWidget* section) {
    // count() - 1 is the trailing stretch, so the new section goes above it.
    layout_->insertWidget(layout_->count() - 1, section);
}
