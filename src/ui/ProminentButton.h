#pragma once

#include <QPushButton>

// A small push button filled with the accent colour, for the one action of a row ("Change", "Grant").
class ProminentButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);
};
