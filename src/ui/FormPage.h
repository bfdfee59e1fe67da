#pragma once

#include <QScrollArea>

class FormSection;
class QVBoxLayout;

// A scrolling column of FormSections on the window's background, like a grouped settings form.
class FormPage : public QScrollArea {
    Q_OBJECT
  public:
    explicit FormPage(QWidget* parent = nullptr);

    // Appends a section (or any widget) below the others.
    void addSection(QWidget* section);
    QWidget* content() const { return content_; }

  private:
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};
