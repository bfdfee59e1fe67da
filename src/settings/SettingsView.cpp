#include "settings/SettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel(QStringLiteral("The settings window is not available yet in this version."), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    setMinimumSize(420, 200);
}
