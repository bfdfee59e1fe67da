/*
 * Builds the widgets that several wizard steps share, styled from the view's palette: the header
 * block, a feature row and the two kinds of button. Each button's click is connected with the view
 * as context, so the connection ends when the wizard's widget is destroyed.
 */
#include "onboarding/WizardHost.h"

#include "ui/StepKit.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace StepKit;

QWidget* WizardHost::stepHeader(const QString& icon, const QString& title, const QString& subtitle) {
    const QPalette& pal = view().palette();
    auto* w = new QWidget;
    Column c(w, 8);
    c.add(ViewStyle::symbol(icon, 36, ViewStyle::blue()), Qt::AlignHCenter);
    c.add(text(title, Size::title2, QFont::Bold, pal.color(QPalette::WindowText)), Qt::AlignHCenter);
    c.add(centredText(subtitle, Size::subheadline, QFont::Normal, ViewStyle::secondary(pal)));
    return w;
}

QWidget* WizardHost::featureBullet(const QString& icon, const QString& label) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(12);
    row->addWidget(slotted(ViewStyle::symbol(icon, Size::body + 2, ViewStyle::blue()), 24, Qt::AlignHCenter));
    row->addWidget(text(label, Size::body, QFont::Normal, view().palette().color(QPalette::WindowText)));
    row->addStretch(1);
    return w;
}

QPushButton* WizardHost::nextButton(const QString& label) {
    QPushButton* b = prominentButton(label);
    // Each such button moves on one step with Movement::next, the ease-in-out movement.
    QObject::connect(b, &QPushButton::clicked, &view(), [this] { advance(Movement::next); });
    return b;
}

QPushButton* WizardHost::skipButton(const QString& label, std::function<void()> action) {
    QPushButton* b = plainButton(label, ViewStyle::secondary(view().palette()));
    // The action is moved into the connection, so each button runs its own copy and does nothing
    // else on a click.
    QObject::connect(b, &QPushButton::clicked, &view(), [action = std::move(action)] { action(); });
    return b;
}
