#include "onboarding/EngineSteps.h"

#include "core/AppSettings.h"
#include "engines/Providers.h"
#include "settings/ApiKeysTab.h"
#include "ui/LinkLabel.h"
#include "ui/SecretKeyField.h"
#include "ui/StepKit.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

using namespace StepKit;

namespace {

struct EngineTexts {
    QString icon, title, subtitle;
    QString cloudTitle, cloudSubtitle, cloudValue;
    QString localTitle, localSubtitle, localValue;
    QString keyCaption, placeholder, linkText;
    QUrl linkUrl;
    std::function<QString(const AppSettings&)> provider;
    std::function<void(AppSettings&, const QString&)> setProvider;
    std::function<QString(const AppSettings&)> key;
    std::function<void(AppSettings&, const QString&)> setKey;
};

struct ProviderCard {
    Card* card;
    QLabel* check;
    QString value;
};

ProviderCard providerCard(WizardHost& host, const QString& title, const QString& subtitle,
                          const QString& value,
                          const std::function<void(AppSettings&, const QString&)>& setProvider) {
    const QPalette& pal = host.view().palette();
    auto* card = new Card(10);
    card->setObjectName(QStringLiteral("providerCard:") + value);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(titleAndCaption(title, subtitle, pal));
    row->addStretch(1);
    QLabel* check =
        ViewStyle::symbol(QStringLiteral("checkmark.circle.fill"), Size::title3, ViewStyle::blue());
    row->addWidget(check);
    // One write of the card's value, without moving on.
    card->setOnTap([&host, setProvider, value] { setProvider(host.settings(), value); });
    return ProviderCard{card, check, value};
}

WizardStep engineStep(WizardHost& host, const EngineTexts& t) {
    AppSettings& settings = host.settings();
    const QPalette& pal = host.view().palette();
    auto* w = new QWidget;
    Column c = headed(w, host.stepHeader(t.icon, t.title, t.subtitle));

    auto* cards = new QWidget;
    Column cc(cards, 12);
    const ProviderCard cloud = providerCard(host, t.cloudTitle, t.cloudSubtitle, t.cloudValue, t.setProvider);
    const ProviderCard local = providerCard(host, t.localTitle, t.localSubtitle, t.localValue, t.setProvider);
    cc.add(cloud.card);
    cc.add(local.card);
    c.add(cards);

    auto* keyBlock = new QWidget;
    keyBlock->setObjectName(QStringLiteral("keyBlock"));
    Column kc(keyBlock, 8);
    kc.addSpace(4);
    kc.add(text(t.keyCaption, Size::caption, QFont::Bold, pal.color(QPalette::WindowText)));
    auto* field = new SecretKeyField(t.placeholder);
    field->setObjectName(QStringLiteral("keyField"));
    field->setAccessibleName(t.keyCaption);
    field->showValue(t.key(settings));
    // Every keystroke is stored at once (in the keychain, through the settings).
    QObject::connect(field, &QLineEdit::textEdited, &host.view(),
                     [&settings, setKey = t.setKey](const QString& v) { setKey(settings, v); });
    kc.add(field);
    // Without a keyring a typed key is lost at quit: say so where it is typed.
    QLabel* sessionOnly =
        text(ApiKeysTab::sessionOnlyWarning(settings), Size::caption, QFont::Normal, ViewStyle::orange());
    sessionOnly->setObjectName(QStringLiteral("sessionOnlyNote"));
    sessionOnly->setWordWrap(true);
    kc.add(sessionOnly);
    auto* linkRow = new QWidget;
    auto* lr = new QHBoxLayout(linkRow);
    lr->setContentsMargins(0, 0, 0, 0);
    auto* link = new LinkLabel(t.linkText, t.linkUrl);
    link->setObjectName(QStringLiteral("keyLink"));
    lr->addWidget(link);
    lr->addStretch(1);
    lr->addWidget(host.skipButton(QStringLiteral("Use local instead"),
                                  [&host, setProvider = t.setProvider, value = t.localValue] {
                                      setProvider(host.settings(), value);
                                      host.advance(WizardHost::Movement::standard);
                                  }));
    kc.add(linkRow);
    c.add(keyBlock);
    c.stretch();
    c.add(host.nextButton());

    auto refresh = [&settings, cloud, local, keyBlock, field, sessionOnly, provider = t.provider,
                    key = t.key] {
        const QString chosen = provider(settings);
        for (const ProviderCard& p : {cloud, local}) {
            const bool selected = chosen == p.value;
            p.card->setLook(selected ? alpha(accent(), 0.1) : secondaryFill(p.card, 0.05),
                            selected ? accent() : QColor(Qt::transparent), 2);
            p.card->setProperty("selected", selected);
            p.check->setVisible(selected);
        }
        keyBlock->setVisible(chosen == cloud.value);
        const QString warning = ApiKeysTab::sessionOnlyWarning(settings);
        sessionOnly->setText(warning);
        sessionOnly->setVisible(!warning.isEmpty());
        // Another writer (the settings window) may have changed the key.
        field->showValue(key(settings));
    };
    return {w, refresh};
}

const Provider& cloud(EngineKind kind) {
    return Providers::cloudOf(kind);
}
const Provider& local(EngineKind kind) {
    return Providers::localOf(kind);
}

} // namespace

WizardStep speechStep(WizardHost& host) {
    return engineStep(
        host,
        {QStringLiteral("mic.fill"), QStringLiteral("Speech Recognition"),
         QStringLiteral("Choose how Brindlewave hears you"), QStringLiteral("☁️ Groq Cloud"),
         QStringLiteral("Blazing fast, highly accurate, free API key"), cloud(EngineKind::SpeechToText).id,
         QStringLiteral("💻 Local (faster-whisper)"), QStringLiteral("Fully offline, ~1.6GB download, slower"),
         local(EngineKind::SpeechToText).id, QStringLiteral("Groq API Key"), QStringLiteral("gsk_..."),
         QStringLiteral("Get free key →"), cloud(EngineKind::SpeechToText).keyPage, &AppSettings::sttProvider,
         &AppSettings::setSttProvider, &AppSettings::groqApiKey, &AppSettings::setGroqApiKey});
}

WizardStep polishStep(WizardHost& host) {
    return engineStep(
        host,
        {QStringLiteral("sparkles"), QStringLiteral("Text Polishing"),
         QStringLiteral("AI cleans up grammar, removes filler words, and formats your text"),
         QStringLiteral("☁️ Anthropic Claude"), QStringLiteral("Best quality, ~$0.001 per dictation"),
         cloud(EngineKind::TextGeneration).id, QStringLiteral("💻 Ollama (Local)"),
         QStringLiteral("Free, offline, requires Ollama app installed"), local(EngineKind::TextGeneration).id,
         QStringLiteral("Anthropic API Key"), QStringLiteral("sk-ant-..."), QStringLiteral("Get key →"),
         cloud(EngineKind::TextGeneration).keyPage, &AppSettings::polishProvider,
         &AppSettings::setPolishProvider, &AppSettings::anthropicApiKey, &AppSettings::setAnthropicApiKey});
}
