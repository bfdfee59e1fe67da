#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// A titled group of rows on a rounded card, thin lines between the rows, and an optional footer.
class FormSection : public QWidget {
    Q_OBJECT
  public:
    explicit FormSection(const QString& header, QWidget* parent = nullptr);

    // Appends a row to the card (the section takes it over).
    void addRow(QWidget* row);
    // Removes every row; they are deleted once control returns to the event loop.
    void clearRows();
    QList<QWidget*> rows() const { return rows_; }
    // An empty text hides the footer.
    void setFooter(const QString& text);

    QLabel* headerLabel() const { return header_; }
    QLabel* footerLabel() const { return footer_; }

  private:
    QLabel* header_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QList<QWidget*> rows_;
    QList<QWidget*> frames_; // one around each row
    QList<QWidget*> dividers_;
};
