/*
 * Assembles the settings window: a fixed-size tab widget with four pages, plus an overlay that
 * shows at most one modal sheet over them. Each setter changes one piece of the window's own state
 * and emits stateChanged when something changed. The sheet setters also call updateSheets, which
 * works out which sheet should be showing and presents or dismisses it through the overlay. Hotkey
 * capture reports back through two signals that update the shown name, the refusal text and the
 * saved code. The shorter constructors only supply the shared settings, mode store, device list
 * and installer.
 */
#include "settings/SettingsView.h"

#include "core/AppSettings.h"
#include "core/LoginItemManager.h"
#include "core/PolishModeManager.h"
#include "settings/ApiKeysTab.h"
#include "settings/AudioDeviceList.h"
#include "settings/EditPromptView.h"
#include "settings/GeneralTab.h"
#include "settings/ModesTab.h"
#include "settings/NewScenarioSheet.h"
#include "settings/SheetOverlay.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
struct TabSpec {
    const char* label;
    const char* symbol;
    const char* tag;
};
// The order matches the pages array in the constructor; the loops over four entries index both by
// position.
constexpr TabSpec kTabs[] = {
    {"General", "gear", "general"},
    {"API Keys", "key", "keys"},
    {"Modes", "sparkles", "modes"},
    {"About", "info.circle", "about"},
};
} // namespace

SettingsView::SettingsView(QWidget* parent)
    : SettingsView(AppSettings::shared(), PolishModeManager::shared(), AudioDeviceList::shared(), parent) {}

SettingsView::SettingsView(AppSettings& settings, PolishModeManager& modeManager, AudioDeviceList& devices,
                           QWidget* parent)
    : SettingsView(settings, modeManager, devices, LocalInstaller::shared(), parent) {}

// The hotkey name starts from the saved code, and the login item flag starts from what the system
// reports at construction.
SettingsView::SettingsView(AppSettings& settings, PolishModeManager& modeManager, AudioDeviceList& devices,
                           LocalInstaller installer, QWidget* parent)
    : QWidget(parent), settings_(settings), modeManager_(modeManager), devices_(devices),
      installer_(std::move(installer)), hotkeyDisplay_(HotkeyCapture::nameForCode(settings.hotkeyCode())),
      autoStartEnabled_(LoginItemManager::isEnabled()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setFixedSize(contentWidth, contentHeight);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);

    generalTab_ = new GeneralTab(*this);
    apiKeysTab_ = new ApiKeysTab(*this);
    modesTab_ = new ModesTab(*this);
    aboutTab_ = buildAboutTab();
    QWidget* pages[] = {generalTab_, apiKeysTab_, modesTab_, aboutTab_};
    const QColor iconColour = palette().color(QPalette::WindowText);
    for (int i = 0; i < 4; ++i) {
        // The tag property lets a page be found by the same name that selectedTab() uses.
        pages[i]->setProperty("tag", QString::fromLatin1(kTabs[i].tag));
        tabs_->addTab(pages[i], Symbols::icon(QString::fromLatin1(kTabs[i].symbol), iconColour, 14),
                      QString::fromLatin1(kTabs[i].label));
    }
    tabs_->setCurrentIndex(0);
    // Clicks on the tab bar flow into setSelectedTab, so the stored tab and stateChanged follow
    // the user's choice as well.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < 4) setSelectedTab(QString::fromLatin1(kTabs[index].tag));
    });

    // Created after the tabs as a child of the whole view and sized to all of it, so the dim
    // covers the entire window.
    overlay_ = new SheetOverlay(tabs_, this);
    overlay_->setGeometry(rect());
    connect(&capture_, &HotkeyCapture::accepted, this, [this](const QString& name, int code) {
        hotkeyDisplay_ = name;
        hotkeyRefusal_.clear();
        settings_.setHotkeyCode(code);
        isCapturingHotkey_ = false;
        emit stateChanged();
    });
    connect(&capture_, &HotkeyCapture::refused, this, [this](const QString& reason) {
        // Pressing a key that is refused for the same reason again emits nothing more.
        if (hotkeyRefusal_ == reason) return;
        hotkeyRefusal_ = reason;
        emit stateChanged();
    });
    // The tabs have a fixed size and the layout has no margins, and the overlay is outside the
    // layout, so the window is fixed at the tab widget's size.
    setFixedSize(sizeHint());
}

SettingsView::~SettingsView() {
    // Ends a capture that may still be running when the view goes away.
    capture_.end();
}

void SettingsView::setSelectedTab(const QString& tag) {
    for (int i = 0; i < 4; ++i) {
        // A tag that matches no entry is ignored.
        if (tag != QLatin1String(kTabs[i].tag)) continue;
        const bool changed = selectedTab_ != tag;
        selectedTab_ = tag;
        // selectedTab_ is stored before the index moves. setCurrentIndex emits currentChanged,
        // which calls back in here, finds the tag already stored and emits nothing. A switch from
        // general to modes therefore emits stateChanged once, from the outer call.
        if (tabs_->currentIndex() != i) tabs_->setCurrentIndex(i);
        if (changed) emit stateChanged();
        return;
    }
}

void SettingsView::setShowNewScenario(bool show) {
    if (showNewScenario_ == show) return;
    showNewScenario_ = show;
    updateSheets();
    emit stateChanged();
}

void SettingsView::setNewScenarioName(const QString& name) {
    if (newScenarioName_ == name) return;
    newScenarioName_ = name;
    emit stateChanged();
}

void SettingsView::setNewScenarioPrompt(const QString& prompt) {
    if (newScenarioPrompt_ == prompt) return;
    newScenarioPrompt_ = prompt;
    emit stateChanged();
}

// Unlike the other setters, this one emits even when the same mode is set again. updateSheets then
// finds the same sheet and id and leaves the editor on show as it is.
void SettingsView::setEditingPromptFor(const std::optional<PolishMode>& mode) {
    editingPromptFor_ = mode;
    updateSheets();
    emit stateChanged();
}

void SettingsView::startHotkeyCapture() {
    isCapturingHotkey_ = true;
    // isCapturingHotkey_ returns to false only when a key is accepted or the window closes.
    capture_.start();
    emit stateChanged();
}

void SettingsView::setAutoStartEnabled(bool on) {
    LoginItemManager::setEnabled(on);
    // A refused registration must not look like one that worked.
    autoStartEnabled_ = LoginItemManager::isEnabled();
    emit stateChanged();
}

QWidget* SettingsView::presentedSheet() const {
    return overlay_->sheet();
}

// One sheet at a time; the prompt editor is keyed by the mode's id.
void SettingsView::updateSheets() {
    // The new-scenario sheet takes precedence over the prompt editor. Closing the new sheet while
    // editingPromptFor_ is still set presents a fresh editor for that mode.
    Sheet want = Sheet::None;
    if (showNewScenario_)
        want = Sheet::NewScenario;
    else if (editingPromptFor_)
        want = Sheet::EditPrompt;
    const QString modeId = want == Sheet::EditPrompt ? editingPromptFor_->id : QString();
    // Comparing the id as well means that editing another mode replaces the editor. Asking again
    // for the same mode keeps the editor already on show.
    if (want == shownSheet_ && modeId == shownSheetModeId_) return;
    shownSheet_ = want;
    shownSheetModeId_ = modeId;
    switch (want) {
    case Sheet::None:
        overlay_->dismiss();
        break;
    case Sheet::NewScenario:
        overlay_->present(new NewScenarioSheet(*this));
        break;
    case Sheet::EditPrompt:
        // The editor's close callback clears editingPromptFor_, which runs updateSheets again and
        // dismisses the editor.
        overlay_->present(new EditPromptView(*editingPromptFor_, modeManager_,
                                             [this] { setEditingPromptFor(std::nullopt); }));
        break;
    }
}

QWidget* SettingsView::buildAboutTab() {
    // The page is built without a parent; addTab in the constructor reparents it.
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignHCenter);
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::WindowText);
    QColor quaternary = text;
    // A faint version of the text colour, at 30 percent opacity, for the bottom line.
    quaternary.setAlphaF(0.3f);
    auto centred = [layout](QWidget* w) { layout->addWidget(w, 0, Qt::AlignHCenter); };

    layout->addStretch(1);
    centred(ViewStyle::symbol(QStringLiteral("mic.circle.fill"), 48, ViewStyle::blue(), tab));
    QLabel* name = ViewStyle::label(QStringLiteral("Brindlewave"), 24, text, tab);
    name->setFont(ViewStyle::font(24, QFont::Bold));
    centred(name);
    centred(ViewStyle::label(QStringLiteral("Version 2.0.0"), ViewStyle::captionSize,
                             ViewStyle::secondary(pal), tab));
    centred(ViewStyle::label(QStringLiteral("Voice-to-text dictation for Linux"), ViewStyle::bodySize,
                             ViewStyle::secondary(pal), tab));
    QWidget* divider = ViewStyle::divider(tab);
    divider->setFixedWidth(200);
    centred(divider);
    auto* motto = new QWidget(tab);
    auto* mottoLayout = new QVBoxLayout(motto);
    mottoLayout->setContentsMargins(0, 0, 0, 0);
    mottoLayout->setSpacing(4);
    for (const QString& line :
         {QStringLiteral("Hold a key, speak, release."), QStringLiteral("Your words — polished and pasted.")})
        mottoLayout->addWidget(
            ViewStyle::label(line, ViewStyle::captionSize, ViewStyle::tertiary(pal), motto), 0,
            Qt::AlignHCenter);
    centred(motto);
    // The stretch above the icon and this one balance the block vertically and push the last line
    // to the foot of the page.
    layout->addStretch(1);
    centred(ViewStyle::label(QStringLiteral("© 2026 Brindlewave"), ViewStyle::caption2Size, quaternary, tab));
    return tab;
}

void SettingsView::closeEvent(QCloseEvent* event) {
    // A capture never outlives the window it was started in.
    capture_.end();
    // The capture flags are reset as well, so the window does not show a capture in progress when
    // it is shown again.
    isCapturingHotkey_ = false;
    hotkeyRefusal_.clear();
    QWidget::closeEvent(event);
}

void SettingsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is not in the layout, so its geometry is kept equal to the whole view by hand.
    overlay_->setGeometry(rect());
}
