#include "onboarding/OnboardingView.h"

#include <QLabel>
#include <QVBoxLayout>

OnboardingView::OnboardingView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("The setup wizard is not available yet in this version. "
                                            "Hold Ctrl, speak and let go to dictate."),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);
}
