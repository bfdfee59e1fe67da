#include "ui/SecretKeyField.h"

#include "ui/ViewStyle.h"

#include <QKeyEvent>

SecretKeyField::SecretKeyField(const QString& title, QWidget* parent) : QLineEdit(parent) {
    // Password mode is what makes Qt refuse copy, cut and drag.
    setEchoMode(QLineEdit::Password);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                        Qt::ImhNoAutoUppercase);
    setPlaceholderText(title);
    setAccessibleName(title);
    setFont(ViewStyle::font(ViewStyle::bodySize));
    setClearButtonEnabled(false);
}

void SecretKeyField::showValue(const QString& value) {
    if (text() != value) setText(value);
}

void SecretKeyField::keyPressEvent(QKeyEvent* event) {
    // Qt's cut in a masked field copies nothing yet deletes the selection: a
    // key would be lost for nothing. Refuse it like the copy.
    if (event->matches(QKeySequence::Cut)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
