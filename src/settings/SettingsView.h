#pragma once

#include <QWidget>

// Content of the "Brindlewave Settings" window.
class SettingsView : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsView(QWidget* parent = nullptr);
};
