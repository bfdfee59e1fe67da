#pragma once

#include <QWidget>

class AppSettings;
class QLabel;
class SecretKeyField;
class SettingsView;

// The API Keys tab: the Groq, Anthropic and Brave Search keys, each in a
// masked field that stores every keystroke in the keychain through the
// settings store, with a link to the vendor's key page.
class ApiKeysTab : public QWidget {
    Q_OBJECT
  public:
    explicit ApiKeysTab(SettingsView& view, QWidget* parent = nullptr);

    SecretKeyField* groqField() const { return groq_; }
    SecretKeyField* anthropicField() const { return anthropic_; }
    SecretKeyField* braveField() const { return brave_; }
    // Shown while no Secret Service keeps the keys (none runs, or it stays locked).
    QLabel* sessionOnlyNote() const { return sessionOnly_; }
    // Its text, also shown where the setup wizard takes keys; empty while the keys are kept.
    static QString sessionOnlyWarning(const AppSettings& settings);

    void refresh();

  private:
    SettingsView& view_;
    SecretKeyField* groq_ = nullptr;
    SecretKeyField* anthropic_ = nullptr;
    SecretKeyField* brave_ = nullptr;
    QLabel* sessionOnly_ = nullptr;
};
