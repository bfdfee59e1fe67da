#pragma once

#include <QLineEdit>

// A masked one-line field for a service key: the text is never shown, copied, cut or dragged out;
// textEdited reports every change the user makes.
class SecretKeyField : public QLineEdit {
    Q_OBJECT
  public:
    // `title` is the field's only text, shown while it is empty.
    explicit SecretKeyField(const QString& title, QWidget* parent = nullptr);

    // Shows a value stored elsewhere; a field that already holds it is left alone (cursor and all).
    void showValue(const QString& value);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};
