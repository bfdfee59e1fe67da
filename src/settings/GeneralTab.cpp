/*
 * Builds the General settings tab with several parts. There are pickers for engines, language,
 * search model, depth and microphone, and a cassette opacity slider. There are also the hotkey row
 * with usage tips, a local-engine setup section, and the start-at-login and permission rows. Each
 * control writes to AppSettings or SettingsView as soon as the user acts, and refresh reads
 * everything back into the widgets. refresh runs on any settings change, any SettingsView state
 * change, a new device list, installer progress when the installer offers observe, and on every
 * show. It blocks the slider's and checkbox's signals while setting them.
 */
#include "settings/GeneralTab.h"

#include "core/AppSettings.h"
#include "core/PermissionManager.h"
#include "engines/Providers.h"
#include "settings/AudioDeviceList.h"
#include "settings/LocalInstallView.h"
#include "settings/SettingsView.h"
#include "ui/FormPage.h"
#include "ui/FormSection.h"
#include "ui/PickerRow.h"
#include "ui/ProminentButton.h"
#include "ui/ViewStyle.h"
#include "ui/WheelGuard.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

using Getter = QString (AppSettings::*)() const;
using Setter = void (AppSettings::*)(const QString&);

// One row of kPickers. The settings key doubles as the pickers_ map key, alongside the getter that
// refresh reads and the setter that a chosen tag calls.
struct PickerSpec {
    const char* key;
    const char* label;
    Getter read;
    Setter write;
};

// Two rows share the label Engine; their keys and the sections they land in tell them apart.
constexpr PickerSpec kPickers[] = {
    {"sttProvider", "Engine", &AppSettings::sttProvider, &AppSettings::setSttProvider},
    {"language", "Language", &AppSettings::language, &AppSettings::setLanguage},
    {"polishProvider", "Engine", &AppSettings::polishProvider, &AppSettings::setPolishProvider},
    {"searchModel", "AI Model", &AppSettings::searchModel, &AppSettings::setSearchModel},
    {"searchDepth", "Response Depth", &AppSettings::searchDepth, &AppSettings::setSearchDepth},
    {"selectedMicDevice", "Device", &AppSettings::selectedMicDevice, &AppSettings::setSelectedMicDevice},
};

// Each pair is the shown text, then the tag stored in settings.
QList<PickerEntry> entries(std::initializer_list<std::pair<const char*, const char*>> list) {
    QList<PickerEntry> out;
    for (const auto& [text, tag] : list)
        out.append({QString::fromUtf8(text), QString::fromUtf8(tag)});
    return out;
}

// A kind's two providers: the cloud one, then the local one.
QList<PickerEntry> providerEntries(EngineKind kind, const char* cloudText, const char* localText) {
    // The tags are the providers' ids, so the stored value names the chosen provider.
    return {{QString::fromUtf8(cloudText), Providers::cloudOf(kind).id},
            {QString::fromUtf8(localText), Providers::localOf(kind).id}};
}

QList<PickerEntry> languageEntries() {
    QList<PickerEntry> out;
    for (const Language& l : AppSettings::languages())
        out.append({l.name, l.code});
    return out;
}

QList<PickerEntry> microphoneEntries(const AudioDeviceList& devices) {
    // The first entry has an empty tag, so choosing System Default stores an empty device id.
    QList<PickerEntry> out{{QStringLiteral("System Default"), QString()}};
    for (const AudioDeviceList::Device& d : devices.devices())
        out.append({d.name, d.id});
    return out;
}

// "**Hold** your hotkey" -> "<b>Hold</b> your hotkey", the rest escaped.
QString boldMarkup(const QString& text) {
    // Escaping runs before the replacement, so the only tags in the result are the <b> pairs it
    // adds. Escaping leaves asterisks untouched, so they still match. The lazy .+? pairs each **
    // with the nearest closing one, so "**a** and **b**" gives two bold runs.
    QString html = text.toHtmlEscaped();
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    html.replace(bold, QStringLiteral("<b>\\1</b>"));
    return html;
}

// The symbol and the text share one colour and the caption size. The text label takes all spare
// width in the row.
QWidget* tipRow(const QString& symbol, const QString& markdown, const QColor& colour, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(ViewStyle::symbol(symbol, ViewStyle::captionSize, colour, row));
    QLabel* text = ViewStyle::label(QString(), ViewStyle::captionSize, colour, row);
    text->setTextFormat(Qt::RichText);
    text->setText(boldMarkup(markdown));
    layout->addWidget(text, 1);
    return row;
}

QLabel* boldCaption(const QString& text, const QColor& colour, QWidget* parent) {
    QLabel* l = ViewStyle::label(text, ViewStyle::captionSize, colour, parent);
    // The bold font is set after ViewStyle::label, so it replaces whatever font that call gave.
    l->setFont(ViewStyle::font(ViewStyle::captionSize, QFont::Bold));
    return l;
}

} // namespace

GeneralTab::GeneralTab(SettingsView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new FormPage(this);
    outer->addWidget(page);
    AppSettings& settings = view_.settings();

    // Pickers are made first and kept by key, and the sections below fetch them by that key. Each
    // tagChosen writes through the spec's setter at once.
    for (const PickerSpec& spec : kPickers) {
        auto* picker = new PickerRow(QString::fromUtf8(spec.label));
        connect(picker, &PickerRow::tagChosen, this,
                [&settings, write = spec.write](const QString& tag) { (settings.*write)(tag); });
        pickers_.insert(QString::fromLatin1(spec.key), picker);
    }
    // Entries for five pickers are fixed here. The microphone picker gets its entries in refresh,
    // because the device list can change.
    pickers_.value(QStringLiteral("sttProvider"))
        ->setEntries(providerEntries(EngineKind::SpeechToText, "☁️ Groq (fast, recommended)",
                                     "💻 Local Whisper (offline)"));
    pickers_.value(QStringLiteral("language"))->setEntries(languageEntries());
    pickers_.value(QStringLiteral("polishProvider"))
        ->setEntries(providerEntries(EngineKind::TextGeneration, "☁️ Anthropic Claude (recommended)",
                                     "💻 Ollama (local)"));
    pickers_.value(QStringLiteral("searchModel"))
        ->setEntries(entries({{"Claude Opus 4.6 (best, slower)", "claude-opus-4-6"},
                              {"Claude Sonnet 4.6 (fast, recommended)", "claude-sonnet-4-6"},
                              {"Claude Haiku 4.5 (fastest, cheapest)", "claude-haiku-4-5-20251001"}}));
    pickers_.value(QStringLiteral("searchDepth"))
        ->setEntries(entries({{"🗿 Minimal — 1-2 sentences", "minimal"},
                              {"📝 Balanced — concise answer", "balanced"},
                              {"📚 Detailed — comprehensive", "detailed"}}));

    // Adds a titled section of the given rows to the page. Sections appear in the order of these
    // calls.
    auto section = [page](const char* header, std::initializer_list<QWidget*> rows) {
        auto* s = new FormSection(QString::fromUtf8(header), page->content());
        for (QWidget* row : rows)
            s->addRow(row);
        page->addSection(s);
        return s;
    };
    section("Speech Recognition",
            {picker(QStringLiteral("sttProvider")), picker(QStringLiteral("language"))});
    section("Text Polishing", {picker(QStringLiteral("polishProvider"))});
    // The local setup section sits between Text Polishing and Voice Search, and refresh sets
    // whether it is visible.
    localSetup_ = buildLocalSetup();
    page->addSection(localSetup_);
    section("Voice Search", {picker(QStringLiteral("searchModel")), picker(QStringLiteral("searchDepth"))});
    section("Microphone", {picker(QStringLiteral("selectedMicDevice"))});

    auto* opacityRow = new QWidget;
    auto* opacityLayout = new QHBoxLayout(opacityRow);
    opacityLayout->setContentsMargins(0, 0, 0, 0);
    opacityLayout->addWidget(ViewStyle::label(QStringLiteral("👻"), ViewStyle::bodySize,
                                              palette().color(QPalette::WindowText), opacityRow));
    opacity_ = new QSlider(Qt::Horizontal, opacityRow);
    // Steps 1 to 10 stand for opacity 0.1 to 1.0, so the slider cannot reach zero.
    opacity_->setRange(1, 10);
    opacity_->setSingleStep(1);
    opacity_->setPageStep(1);
    opacity_->setAccessibleName(QStringLiteral("Cassette opacity"));
    WheelGuard::install(opacity_);
    opacityLayout->addWidget(opacity_, 1);
    opacityLayout->addWidget(ViewStyle::label(QStringLiteral("🎙"), ViewStyle::bodySize,
                                              palette().color(QPalette::WindowText), opacityRow));
    // Tenths from the slider's whole steps, never by adding 0.1 again and again.
    connect(opacity_, &QSlider::valueChanged, this,
            [&settings](int step) { settings.setCassetteOpacity(step / 10.0); });
    opacityCaption_ =
        ViewStyle::label(QString(), ViewStyle::captionSize, ViewStyle::secondary(palette()), nullptr);
    section("Cassette Overlay", {opacityRow, opacityCaption_});

    page->addSection(hotkeySection());
    page->addSection(systemSection());

    connect(&settings, &AppSettings::changed, this, &GeneralTab::refresh);
    connect(&view_, &SettingsView::stateChanged, this, &GeneralTab::refresh);
    connect(&view_.deviceList(), &AudioDeviceList::devicesChanged, this, &GeneralTab::refresh);
    // observe is optional on the installer. Without it, install progress shows here only when some
    // other signal triggers a refresh.
    if (view_.localInstaller().observe) view_.localInstaller().observe(this, [this] { refresh(); });
    refresh();
}

FormSection* GeneralTab::buildLocalSetup() {
    // A note shown only while a chosen local engine is missing, placed above the installer view.
    auto* s = new FormSection(QStringLiteral("Local Setup"));
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    localMissing_ = ViewStyle::label(QStringLiteral("A local engine you chose is not installed yet."),
                                     ViewStyle::bodySize, palette().color(QPalette::WindowText), box);
    localMissing_->setWordWrap(true);
    layout->addWidget(localMissing_);
    auto* install = new LocalInstallView(view_.settings(), view_.localInstaller(), {}, box);
    install->setObjectName(QStringLiteral("localInstall"));
    layout->addWidget(install);
    s->addRow(box);
    return s;
}

// A kind counts as missing when its provider is local and the installer either has no check
// function or reports it not installed. A cloud choice never counts, so local speech with
// speechInstalled unset gives true.
bool GeneralTab::localEngineMissing() const {
    const AppSettings& settings = view_.settings();
    const LocalInstaller& installer = view_.localInstaller();
    const bool speech =
        settings.speechProvider().isLocal && !(installer.speechInstalled && installer.speechInstalled());
    const bool polish =
        settings.polishingProvider().isLocal && !(installer.ollamaInstalled && installer.ollamaInstalled());
    return speech || polish;
}

QWidget* GeneralTab::hotkeySection() {
    auto* s = new FormSection(QStringLiteral("Hotkey"));
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = ViewStyle::secondary(palette());
    const QColor tertiary = ViewStyle::tertiary(palette());

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ViewStyle::label(QStringLiteral("Current:"), ViewStyle::bodySize, text, row));
    hotkeyName_ = ViewStyle::label(QString(), ViewStyle::bodySize, text, row);
    // The system fixed-width font at the body size, so the hotkey name reads like a key label.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(ViewStyle::bodySize);
    hotkeyName_->setFont(mono);
    QColor chip = secondary;
    chip.setAlphaF(0.15f);
    // The style sheet gives the name a rounded chip background: the secondary colour at 15% alpha,
    // with padding.
    hotkeyName_->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 0.15);"
                                              " border-radius: 6px; padding: 4px 10px; }")
                                   .arg(chip.red())
                                   .arg(chip.green())
                                   .arg(chip.blue()));
    layout->addWidget(hotkeyName_);
    layout->addStretch(1);
    change_ = new ProminentButton(QStringLiteral("Change"), row);
    // Change only starts the capture in SettingsView. The button text and any refusal come back
    // through refresh.
    connect(change_, &QPushButton::clicked, &view_, &SettingsView::startHotkeyCapture);
    layout->addWidget(change_);
    // Under the row, why the capture did not take a key.
    auto* hotkey = new QWidget;
    auto* hotkeyLayout = new QVBoxLayout(hotkey);
    hotkeyLayout->setContentsMargins(0, 0, 0, 0);
    hotkeyLayout->addWidget(row);
    // Holds the reason a capture refused a key, and is visible only while that text is non-empty.
    hotkeyRefusal_ = ViewStyle::label(QString(), ViewStyle::captionSize, ViewStyle::orange(), hotkey);
    hotkeyRefusal_->setObjectName(QStringLiteral("hotkeyRefusal"));
    hotkeyRefusal_->setWordWrap(true);
    hotkeyLayout->addWidget(hotkeyRefusal_);
    s->addRow(hotkey);

    // Fixed usage tips: the two dictation gestures, a divider, then the voice-search gesture and
    // its key requirement.
    auto* tips = new QWidget;
    auto* tipsLayout = new QVBoxLayout(tips);
    tipsLayout->setContentsMargins(0, 4, 0, 4);
    tipsLayout->setSpacing(6);
    tipsLayout->addWidget(boldCaption(QStringLiteral("Dictation"), secondary, tips));
    tipsLayout->addWidget(tipRow(QStringLiteral("hand.tap"),
                                 QStringLiteral("**Hold** your hotkey → record → release → paste"), secondary,
                                 tips));
    tipsLayout->addWidget(tipRow(QStringLiteral("hand.tap.fill"),
                                 QStringLiteral("**Hold** hotkey **+ Shift** → hands-free dictation"),
                                 secondary, tips));
    QWidget* divider = ViewStyle::divider(tips);
    tipsLayout->addSpacing(4);
    tipsLayout->addWidget(divider);
    tipsLayout->addSpacing(4);
    tipsLayout->addWidget(boldCaption(QStringLiteral("Voice Search"), secondary, tips));
    tipsLayout->addWidget(tipRow(QStringLiteral("magnifyingglass"),
                                 QStringLiteral("**Double-tap** your hotkey → ask anything"), secondary,
                                 tips));
    tipsLayout->addWidget(ViewStyle::label(QStringLiteral("Requires Brave Search API key (free)"),
                                           ViewStyle::caption2Size, tertiary, tips));
    s->addRow(tips);
    return s;
}

QWidget* GeneralTab::systemSection() {
    auto* s = new FormSection(QStringLiteral("System"));
    const QColor text = palette().color(QPalette::WindowText);
    startAtLogin_ = new QCheckBox(QStringLiteral("Start at login"));
    startAtLogin_->setFont(ViewStyle::font(ViewStyle::bodySize));
    // Only a change made here registers or unregisters; showing the tab does not.
    connect(startAtLogin_, &QCheckBox::clicked, &view_, &SettingsView::setAutoStartEnabled);
    s->addRow(startAtLogin_);

    // Builds one permission row and returns its label and Grant button through the reference
    // parameters, so refresh can update them. The [&] captures are used only while systemSection
    // runs. The click handler copies open by value, so it does not depend on them later.
    auto permissionRow = [&](const QString& symbol, QLabel*& label, QPushButton*& grant, void (*open)()) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ViewStyle::symbol(symbol, 14, text, row));
        label = ViewStyle::label(QString(), ViewStyle::bodySize, text, row);
        layout->addWidget(label);
        layout->addStretch(1);
        grant = new ProminentButton(QStringLiteral("Grant"), row);
        connect(grant, &QPushButton::clicked, this, [open] { open(); });
        layout->addWidget(grant);
        s->addRow(row);
    };
    permissionRow(QStringLiteral("hand.raised"), accessibility_, accessibilityGrant_,
                  &PermissionManager::openAccessibilitySettings);
    permissionRow(QStringLiteral("mic"), microphone_, microphoneGrant_, &PermissionManager::openMicSettings);
    return s;
}

// Truncates rather than rounds, so 0.456 gives 45%. NaN, infinities and values outside the int
// range give a dash instead of an out-of-range conversion.
QString GeneralTab::opacityCaptionFor(double opacity) {
    const double percent = std::trunc(opacity * 100.0);
    if (!std::isfinite(percent) || percent > std::numeric_limits<int>::max() ||
        percent < std::numeric_limits<int>::min())
        return QStringLiteral("Opacity: —");
    return QStringLiteral("Opacity: %1%").arg(static_cast<int>(percent));
}

// Non-finite values show as full opacity. Other values are clamped to 0.1–1.0 and rounded to the
// nearest step: 0.36 gives 4, 0.0 gives 1, and 5.0 gives 10.
int GeneralTab::sliderStepFor(double opacity) {
    if (!std::isfinite(opacity)) return 10;
    return static_cast<int>(std::lround(std::clamp(opacity, 0.1, 1.0) * 10.0));
}

void GeneralTab::refresh() {
    AppSettings& settings = view_.settings();
    // Entries are reset before showTag, so a device that just appeared can be picked and the
    // stored id can match it.
    picker(QStringLiteral("selectedMicDevice"))->setEntries(microphoneEntries(view_.deviceList()));
    // Every picker shows the value now stored, including one the user has just chosen.
    for (const PickerSpec& r : kPickers)
        picker(QString::fromLatin1(r.key))->showTag((settings.*r.read)());

    const double opacity = settings.cassetteOpacity();
    {
        // Blocked so that a read-back does not emit valueChanged and write the rounded value back;
        // otherwise a stored 0.34 would move the slider to 3 and store 0.3.
        const QSignalBlocker block(opacity_);
        opacity_->setValue(sliderStepFor(opacity));
    }
    // The caption uses the stored value, not the slider step, so 0.34 reads 34% while the slider
    // sits at 3.
    opacityCaption_->setText(opacityCaptionFor(opacity));

    // The hotkey text, the button wording during a capture and any refusal all come from
    // SettingsView state.
    hotkeyName_->setText(view_.hotkeyDisplay());
    change_->setText(view_.isCapturingHotkey() ? QStringLiteral("Press any key...")
                                               : QStringLiteral("Change"));
    hotkeyRefusal_->setText(view_.hotkeyRefusal());
    hotkeyRefusal_->setVisible(!view_.hotkeyRefusal().isEmpty());

    // Shown while a chosen local engine is missing or being installed, and
    // kept to show how a run started here ended.
    const bool missing = localEngineMissing();
    // An installer without a state function counts as idle.
    const SetupState::Case run =
        view_.localInstaller().state ? view_.localInstaller().state().stateCase() : SetupState::Case::idle;
    const bool localChosen = settings.speechProvider().isLocal || settings.polishingProvider().isLocal;
    // Shown when an engine is missing, or when a local choice is installing. It also stays shown
    // while a local choice remains and the run has not returned to idle, so any other run case
    // keeps it up. Switching both providers to cloud hides it.
    localSetupShown_ = missing || (localChosen && run == SetupState::Case::installing) ||
                       (localSetupShown_ && localChosen && run != SetupState::Case::idle);
    localSetup_->setVisible(localSetupShown_);
    // The missing-engine note shows only while an engine is actually missing, not while the
    // section is kept up after a run.
    localMissing_->setVisible(missing);

    {
        const QSignalBlocker block(startAtLogin_);
        startAtLogin_->setChecked(view_.autoStartEnabled());
    }
    // Permissions are polled on each refresh, and each Grant button shows only while its
    // permission is missing.
    const bool trusted = PermissionManager::accessibilityGranted();
    accessibility_->setText(trusted ? QStringLiteral("Accessibility ✅") : QStringLiteral("Accessibility ❌"));
    accessibilityGrant_->setVisible(!trusted);
    const bool mic = PermissionManager::micPermissionGranted();
    microphone_->setText(mic ? QStringLiteral("Microphone ✅") : QStringLiteral("Microphone ❌"));
    microphoneGrant_->setVisible(!mic);
}

void GeneralTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every show rereads settings and permissions, so a permission granted outside the app appears
    // when the tab is next shown.
    refresh();
}
