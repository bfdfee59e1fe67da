#pragma once

#include <QWidget>

// Content of the setup panel and of the "Brindlewave Setup" window.
class OnboardingView : public QWidget {
    Q_OBJECT
  public:
    explicit OnboardingView(QWidget* parent = nullptr);
};
