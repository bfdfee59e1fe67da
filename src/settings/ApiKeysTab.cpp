/*
 * Builds the API Keys settings tab from a table of specs: a warning label first, then one section
 * per cloud key with a masked field, a link to the key page and a footer. Each field writes every
 * edit straight to AppSettings through a member-function pointer. Each field is also stored into
 * its matching member through a pointer to that member. refresh reads all three keys and the
 * warning back from the settings. It runs after construction and again whenever a key, the
 * session-only state or the locked state changes.
 */
#include "settings/ApiKeysTab.h"

#include "core/AppSettings.h"
#include "engines/Providers.h"
#include "settings/SettingsView.h"
#include "ui/FormPage.h"
#include "ui/FormSection.h"
#include "ui/KeyPages.h"
#include "ui/LinkLabel.h"
#include "ui/SecretKeyField.h"
#include "ui/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

ApiKeysTab::ApiKeysTab(SettingsView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new FormPage(this);
    layout->addWidget(page);
    AppSettings& settings = view_.settings();

    // Parented to the page content and added first, so the warning sits above every key section.
    // refresh decides whether it is visible.
    sessionOnly_ = ViewStyle::label(QString(), ViewStyle::captionSize, ViewStyle::orange(), page->content());
    sessionOnly_->setWordWrap(true);
    page->addSection(sessionOnly_);

    struct Spec {
        const char* header;
        const char* title;
        const char* linkWords;
        QUrl page;
        QString pageShort;
        const char* footer;
        void (AppSettings::*write)(const QString&);
        // Where the loop stores the new field: the address of groq_, anthropic_ or brave_.
        SecretKeyField** field;
    };
    // The key page and its short text come from the providers for Groq and Anthropic, and from
    // KeyPages for Brave.
    const Provider& groq = Providers::cloudOf(EngineKind::SpeechToText);
    const Provider& anthropic = Providers::cloudOf(EngineKind::TextGeneration);
    const Spec specs[] = {
        {"Groq (Speech Recognition)", "Groq API Key", "Get free key at", groq.keyPage, groq.keyPageShort,
         "Free. Groq runs Whisper large-v3 for fast, accurate transcription.", &AppSettings::setGroqApiKey,
         &groq_},
        {"Anthropic (Text Polishing)", "Anthropic API Key", "Get key at", anthropic.keyPage,
         anthropic.keyPageShort, "Claude Haiku — fast and cheap (~$0.001/dictation).",
         &AppSettings::setAnthropicApiKey, &anthropic_},
        {"Brave Search (Voice Search)", "Brave Search API Key", "Get free key at", KeyPages::braveSearch(),
         KeyPages::braveSearchShort(),
         "Free tier: 2000 searches/month. Double-tap your hotkey to ask anything.",
         &AppSettings::setBraveApiKey, &brave_},
    };
    for (const Spec& spec : specs) {
        auto* section = new FormSection(QString::fromUtf8(spec.header), page->content());
        auto* field = new SecretKeyField(QString::fromUtf8(spec.title));
        // Every keystroke goes to the store, in order.
        connect(field, &QLineEdit::textEdited, this,
                [&settings, write = spec.write](const QString& text) { (settings.*write)(text); });
        section->addRow(field);
        section->addRow(new LinkLabel(QString::fromUtf8(spec.linkWords) + QLatin1Char(' ') + spec.pageShort +
                                          QStringLiteral(" →"),
                                      spec.page));
        section->setFooter(QString::fromUtf8(spec.footer));
        page->addSection(section);
        *spec.field = field;
    }

    // Changes to any settings key outside keyNames are ignored here.
    connect(&settings, &AppSettings::changed, this, [this](const QString& key) {
        if (AppSettings::keyNames().contains(key)) refresh();
    });
    connect(&settings, &AppSettings::keysSessionOnlyChanged, this, &ApiKeysTab::refresh);
    connect(&settings, &AppSettings::keysLockedChanged, this, &ApiKeysTab::refresh);
    refresh();
}

// Locked is checked before session-only, so a locked keyring gets its own message even when both
// flags hold. When neither holds, the result is an empty string.
QString ApiKeysTab::sessionOnlyWarning(const AppSettings& settings) {
    // A locked keyring is running: saying none is would send the user looking for one.
    if (settings.keysLocked())
        return QStringLiteral(
            "⚠️ The keyring is locked: keys entered here last only until the app quits.");
    if (settings.keysSessionOnly())
        return QStringLiteral(
            "⚠️ No keyring (Secret Service) is running: keys entered here last only until the "
            "app quits.");
    return {};
}

void ApiKeysTab::refresh() {
    AppSettings& settings = view_.settings();
    // All three fields are shown the stored value on every key change, including a change made by
    // typing in one of them.
    groq_->showValue(settings.groqApiKey());
    anthropic_->showValue(settings.anthropicApiKey());
    brave_->showValue(settings.braveApiKey());
    const QString warning = sessionOnlyWarning(settings);
    sessionOnly_->setText(warning);
    // An empty warning hides the label, so no blank row remains while the keys are kept.
    sessionOnly_->setVisible(!warning.isEmpty());
}
