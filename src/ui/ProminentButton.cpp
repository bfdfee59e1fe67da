/*
 * Styles a push button with a style sheet: white text on the blue accent with no border, the
 * accent darkened by a factor of 1.25 when pressed, and lightened by a factor of 1.5 when
 * disabled.
 */
#include "ui/ProminentButton.h"

#include "ui/ViewStyle.h"

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(ViewStyle::font(ViewStyle::captionSize, QFont::Medium));
    // The pointing-hand cursor marks the button as clickable.
    setCursor(Qt::PointingHandCursor);
    const QColor accent = ViewStyle::blue();
    setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 5px;"
                       " padding: 3px 10px; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; }")
            .arg(accent.name(), accent.darker(125).name(), accent.lighter(150).name()));
}
