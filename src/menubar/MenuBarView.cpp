/*
 * Builds the tray menu's panel as a fixed-width column of named rows (status, session notice,
 * polish mode menu, usage, hints, actions, providers, update notice, switches, accessibility
 * prompt and quit) and keeps it in step with the app state, settings, mode list, history and
 * update checker. build() creates every row once and records it in order_ under its name, dividers
 * sharing one name. refresh() runs on each change signal and on show: it rewrites texts, glyphs
 * and switch states, shows the rows rowsFor() names by walking order_ against that list, then
 * resizes the panel to what is shown. Static helpers derive glyphs, titles, provider labels and
 * open-dialog patterns from plain inputs, and file choice and processing go through two function
 * members set in the constructor.
 */
#include "menubar/MenuBarView.h"

#include "core/AppSettings.h"
#include "core/PermissionManager.h"
#include "core/PolishModeManager.h"
#include "core/TranscriptionHistory.h"
#include "engines/Providers.h"
#include "filetranscription/FileTranscriptionManager.h"
#include "localsetup/UpdateChecker.h"
#include "menubar/EqualizerOverlay.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One name for every divider in order_ and rowsFor(); rows are matched by position, so the repeats
// are harmless.
const QString dividerName = QStringLiteral("divider");

// A borderless button laid out like a menu row: symbol, then text, left-aligned;
// highlighted under the pointer.
class MenuRowButton : public QAbstractButton {
  public:
    // WA_Hover makes the widget repaint on enter and leave so the highlight follows the pointer;
    // the expanding width lets each row fill the panel.
    MenuRowButton(const QString& text, const QString& symbolName, QWidget* parent = nullptr)
        : QAbstractButton(parent), symbolName_(symbolName) {
        setText(text);
        setFont(ViewStyle::font(ViewStyle::bodySize));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Clearing the cached icon makes the next paint draw the symbol in the new colour.
    void setColour(const QColor& c) {
        colour_ = c;
        icon_ = QIcon();
        update();
    }
    // Padding on both sides, the icon and its gap when there is one, then the text: a 60-pixel
    // text with an icon needs 8 + 20 + 60 = 88 pixels, and the height is the taller of font and
    // icon plus 6.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const int iconWidth = symbolName_.isEmpty() ? 0 : iconSize + gap;
        return QSize(padding * 2 + iconWidth + fm.horizontalAdvance(text()),
                     std::max(fm.height(), iconSize) + 6);
    }

  protected:
    // Highlights while hovered or pressed, more strongly while pressed, and never when disabled.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if ((underMouse() || isDown()) && isEnabled()) {
            QColor h = palette().color(QPalette::Highlight);
            h.setAlphaF(isDown() ? 0.35f : 0.2f);
            p.setPen(Qt::NoPen);
            p.setBrush(h);
            p.drawRoundedRect(rect(), 4, 4);
        }
        // An unset colour falls back to the palette's text colour, so uncoloured rows follow the
        // theme.
        const QColor c = colour_.isValid() ? colour_ : palette().color(QPalette::WindowText);
        int x = padding;
        if (!symbolName_.isEmpty()) {
            // The icon is redrawn only when its colour changes, such as after a palette change,
            // not on every paint.
            if (icon_.isNull() || iconColour_ != c) {
                icon_ = Symbols::icon(symbolName_, c, iconSize);
                iconColour_ = c;
            }
            icon_.paint(&p, QRect(x, (height() - iconSize) / 2, iconSize, iconSize));
            x += iconSize + gap;
        }
        p.setPen(c);
        p.drawText(QRect(x, 0, width() - x - padding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

  private:
    static constexpr int iconSize = 14;
    static constexpr int gap = 6;
    static constexpr int padding = 4;
    QString symbolName_;
    QColor colour_;
    QIcon icon_; // drawn once per colour
    QColor iconColour_;
};

// The status row's glyph: a coloured dot, a small spinner while busy, or a
// check mark / warning symbol. The spinner's timer runs only while shown.
class StatusGlyphView : public QWidget {
  public:
    // Each 80 ms tick advances one of 8 steps, so the spinner turns once every 640 ms.
    explicit StatusGlyphView(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(12, 12);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 8;
            update();
        });
    }
    // Switching glyphs starts or stops the spinner's timer at once, not only at the next show or
    // hide.
    void setGlyph(MenuBarView::StatusGlyph g) {
        glyph_ = g;
        updateTimer();
        update();
    }
    MenuBarView::StatusGlyph glyph() const { return glyph_; }
    bool spinning() const { return timer_.isActive(); }

  protected:
    // Showing and hiding re-evaluate the timer, so a spinner in a closed menu costs no ticks.
    void showEvent(QShowEvent*) override { updateTimer(); }
    void hideEvent(QHideEvent*) override { updateTimer(); }
    void paintEvent(QPaintEvent*) override {
        using G = MenuBarView::StatusGlyph;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, width(), height());
        switch (glyph_) {
        case G::GreenDot:
        case G::RedDot:
            p.setPen(Qt::NoPen);
            p.setBrush(glyph_ == G::GreenDot ? ViewStyle::green() : ViewStyle::red());
            // An 8-pixel dot centred in the 12-pixel box.
            p.drawEllipse(QRectF(box.center() - QPointF(4, 4), QSizeF(8, 8)));
            break;
        case G::Spinner: {
            const QColor base = palette().color(QPalette::WindowText);
            for (int i = 0; i < 8; ++i) {
                QColor c = base;
                // Spoke i gets alpha 0.15 + 0.85 × ((i + 8 - step) mod 8) / 7: the spoke at `step`
                // is faintest at 0.15, the one just before it brightest at 1.0, and the fading
                // trail makes the bright spoke appear to turn clockwise as the step advances.
                c.setAlphaF(static_cast<float>(0.15 + 0.85 * ((i + 8 - step_) % 8) / 7.0));
                p.save();
                p.translate(box.center());
                p.rotate(i * 45.0);
                p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap));
                // Each spoke runs from radius 2.4 to 5 around the centre, rotated by 45 degrees
                // per spoke.
                p.drawLine(QPointF(0, -2.4), QPointF(0, -5));
                p.restore();
            }
            break;
        }
        case G::CheckMark:
            Symbols::icon(QStringLiteral("checkmark.circle.fill"), ViewStyle::green(), 11)
                .paint(&p, QRect(0, 0, 11, 11).translated(0, 1));
            break;
        case G::Warning:
            Symbols::icon(QStringLiteral("exclamationmark.triangle.fill"), ViewStyle::orange(), 11)
                .paint(&p, QRect(0, 0, 11, 11).translated(0, 1));
            break;
        }
    }

  private:
    // Runs only while visible and showing the spinner; an already active timer is left running, so
    // the spin keeps its phase.
    void updateTimer() {
        const bool run = isVisible() && glyph_ == MenuBarView::StatusGlyph::Spinner;
        if (run && !timer_.isActive())
            timer_.start();
        else if (!run)
            timer_.stop();
    }
    MenuBarView::StatusGlyph glyph_ = MenuBarView::StatusGlyph::GreenDot;
    QTimer timer_;
    int step_ = 0;
};

// The icon takes the palette's text colour when the switch is made.
QCheckBox* toggle(const QString& text, const QString& symbolName, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(ViewStyle::font(ViewStyle::bodySize));
    box->setIcon(Symbols::icon(symbolName, box->palette().color(QPalette::WindowText), 14));
    box->setIconSize(QSize(14, 14));
    return box;
}

} // namespace

// Delegates to the main constructor with the application-wide instances.
MenuBarView::MenuBarView(QWidget* parent)
    : MenuBarView(AppState::shared(), AppSettings::shared(), PolishModeManager::shared(),
                  TranscriptionHistory::shared(), UpdateChecker::shared(), parent) {}

MenuBarView::MenuBarView(AppState& state, AppSettings& settings, PolishModeManager& modeManager,
                         TranscriptionHistory& history, UpdateChecker& updateChecker, QWidget* parent)
    : QWidget(parent), state_(state), settings_(settings), modeManager_(modeManager), history_(history),
      updateChecker_(updateChecker) {
    // By default a modal open dialog; a cancelled dialog yields an empty path, which openFile()
    // ignores.
    chooseFile_ = [] {
        QFileDialog dialog;
        configureOpenDialog(dialog);
        if (dialog.exec() != QDialog::Accepted) return QString();
        return dialog.selectedFiles().value(0);
    };
    // By default the chosen path goes to the shared file transcription manager.
    processFile_ = [](const QString& path) { FileTranscriptionManager::shared().processFile(path); };

    // build() must come before the connections and refresh(), since refresh() writes to the
    // widgets build() creates.
    setFixedWidth(viewWidth);
    build();
    connect(&state_, &AppState::statusChanged, this, &MenuBarView::refresh);
    connect(&settings_, &AppSettings::changed, this, &MenuBarView::refresh);
    connect(&modeManager_, &PolishModeManager::customModesChanged, this, &MenuBarView::refresh);
    connect(&history_, &TranscriptionHistory::entriesChanged, this, &MenuBarView::refresh);
    connect(&updateChecker_, &UpdateChecker::changed, this, &MenuBarView::refresh);
    refresh();
}

// The names must follow build()'s order of addRow() and addDivider() exactly, because refresh()
// matches them in sequence: a name placed out of order is passed over in the walk and every row
// after it stays hidden. With no transcriptions the usage row is left out while both of its
// neighbouring dividers stay; the update row always brings its own divider.
QStringList MenuBarView::rowsFor(const RowInputs& in) {
    QStringList r{QStringLiteral("status")};
    if (in.sessionNotice) r << QStringLiteral("sessionNotice");
    r << dividerName << QStringLiteral("modeMenu");
    if (in.totalCount >= 1) r << QStringLiteral("usage");
    r << dividerName << QStringLiteral("voiceSearch") << dividerName << QStringLiteral("openFile")
      << QStringLiteral("history") << QStringLiteral("settings") << dividerName << QStringLiteral("providers")
      << dividerName;
    if (in.updateAvailable) r << QStringLiteral("update") << dividerName;
    r << QStringLiteral("dimAudio") << QStringLiteral("appAware") << QStringLiteral("cassetteOverlay")
      << dividerName;
    if (!in.accessibilityGranted) r << QStringLiteral("grantAccessibility");
    r << QStringLiteral("quit");
    return r;
}

// isHidden() rather than isVisible(), so the answer does not depend on whether the panel itself is
// on screen.
QStringList MenuBarView::visibleRows() const {
    QStringList out;
    for (const auto& [name, w] : order_)
        if (!w->isHidden()) out << name;
    return out;
}

// Loading shows the same green dot as Ready; the return after the switch covers a value outside
// the listed kinds.
MenuBarView::StatusGlyph MenuBarView::statusGlyphFor(const AppState::Status& status) {
    using K = AppState::Status::Kind;
    switch (status.kind) {
    case K::Loading:
    case K::Ready:
        return StatusGlyph::GreenDot;
    case K::Recording:
        return StatusGlyph::RedDot;
    case K::Transcribing:
    case K::Polishing:
        return StatusGlyph::Spinner;
    case K::Done:
        return StatusGlyph::CheckMark;
    case K::Error:
        return StatusGlyph::Warning;
    }
    return StatusGlyph::GreenDot;
}

// The first mode whose id matches gives the title; an id matching no mode falls back to the fixed
// "Clean" title.
QString MenuBarView::modeTitle(const QList<PolishMode>& allModes, const QString& activeId) {
    for (const PolishMode& m : allModes)
        if (m.id == activeId) return m.emoji + QLatin1Char(' ') + m.label;
    return QStringLiteral("✨ Clean");
}

// Built-in modes come first with their own emoji, then custom modes with a star in place of
// theirs. Only the first custom mode carries separatorBefore, so one separator splits the groups,
// and none appears without custom modes; the active id is checked in whichever group holds it.
QList<MenuBarView::ModeItem> MenuBarView::modeItems(const QList<PolishMode>& builtIn,
                                                    const QList<PolishMode>& custom,
                                                    const QString& activeId) {
    QList<ModeItem> items;
    for (const PolishMode& m : builtIn)
        items.append({m.id, m.emoji + QLatin1Char(' ') + m.label, m.id == activeId, false});
    bool first = true;
    for (const PolishMode& m : custom) {
        items.append({m.id, QStringLiteral("⭐ ") + m.label, m.id == activeId, first});
        first = false;
    }
    return items;
}

MenuBarView::ProvidersShown MenuBarView::providersFor(const QString& sttProvider,
                                                      const QString& polishProvider) {
    // Only the cloud provider's own id shows it; any other value shows the local one.
    auto shown = [](EngineKind kind, const QString& setting) -> const Provider& {
        const Provider& cloud = Providers::cloudOf(kind);
        return setting == cloud.id ? cloud : Providers::localOf(kind);
    };
    const Provider& speech = shown(EngineKind::SpeechToText, sttProvider);
    const Provider& polishing = shown(EngineKind::TextGeneration, polishProvider);
    // The row shows a computer symbol for a local provider and a cloud symbol otherwise; an empty
    // setting therefore shows the local provider's computer.
    auto symbol = [](const Provider& p) {
        return p.isLocal ? QStringLiteral("desktopcomputer") : QStringLiteral("cloud");
    };
    return {symbol(speech), speech.label, symbol(polishing), polishing.label};
}

QString MenuBarView::updateText(const QString& latestVersion) {
    return QStringLiteral("🔄 Update ") + latestVersion + QStringLiteral(" available");
}

// Patterns are collected without duplicates, in order: types from the database, then the named
// types, then the fixed fallbacks.
QStringList MenuBarView::openFilePatterns() {
    const QMimeDatabase db;
    QStringList patterns;
    auto addType = [&](const QMimeType& t) {
        for (const QString& g : t.globPatterns())
            if (!patterns.contains(g)) patterns << g;
    };
    // Any audio and any movie: every audio/ and video/ type the desktop knows,
    // except playlists, which are text.
    for (const QMimeType& t : db.allMimeTypes()) {
        const QString n = t.name();
        // Types deriving from plain text are skipped, which keeps text-based playlist formats out
        // of the filter.
        if ((n.startsWith(QLatin1String("audio/")) || n.startsWith(QLatin1String("video/"))) &&
            !t.inherits(QStringLiteral("text/plain")))
            addType(t);
    }
    // PDF and Word are added by name because they are neither audio nor video; a name the database
    // does not know gives an invalid type with no patterns, adding nothing.
    for (const char* name : {"audio/mp4", "video/mp4", "audio/vnd.wave", "audio/mpeg", "application/pdf",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.document"})
        addType(db.mimeTypeForName(QString::fromLatin1(name)));
    // The shared MIME database may be missing or old; these must always be offered.
    for (const char* g : {"*.m4a", "*.mp4", "*.wav", "*.mp3", "*.pdf", "*.docx"})
        if (!patterns.contains(QLatin1String(g))) patterns << QString::fromLatin1(g);
    return patterns;
}

// Turns each letter into a set of its two cases, e.g. "*.mp4" becomes "*.[mM][pP]4"; characters
// without case are kept as they are, and a pattern that already has a set is returned untouched.
QString MenuBarView::anyCasePattern(const QString& pattern) {
    if (pattern.contains(QLatin1Char('['))) return pattern; // already a set of its own
    QString out;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower(), upper = c.toUpper();
        if (lower == upper)
            out += c;
        else
            out += QLatin1Char('[') + lower + upper + QLatin1Char(']');
    }
    return out;
}

void MenuBarView::configureOpenDialog(QFileDialog& dialog) {
    dialog.setWindowTitle(openFileTitle());
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Only an existing single file can be chosen.
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Native dialogs match patterns case by case: Talk.MP4 must show as well.
    // The type line names the kind alone, as native dialogs do: the case
    // sets are no reading.
    QStringList patterns;
    for (const QString& p : openFilePatterns())
        patterns << anyCasePattern(p);
    // Hides the long list of case sets after the filter's name, so the type line shows only the
    // description.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(
        QStringLiteral("Audio, video, PDF, or Word files (%1)").arg(patterns.join(QLatin1Char(' '))));
}

// Each row sits in a holder named after it, which carries the margins and is what refresh() shows
// and hides; the holder is recorded both by name in rows_ and in order_ in build order.
void MenuBarView::addRow(const QString& name, QWidget* w, int horizontal, int vertical) {
    auto* holder = new QWidget(this);
    holder->setObjectName(name);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(horizontal, vertical, horizontal, vertical);
    l->addWidget(w);
    layout_->addWidget(holder);
    rows_.insert(name, holder);
    order_.append({name, holder});
}

// Dividers get distinct object names, numbered from 1, but share one name in order_, the one
// rowsFor() uses.
void MenuBarView::addDivider() {
    QFrame* line = ViewStyle::divider(this);
    line->setObjectName(QStringLiteral("divider%1").arg(++dividerCount_));
    layout_->addWidget(line);
    order_.append({dividerName, line});
}

// The sequence of rows and dividers here is what rowsFor() must reproduce, and refresh() relies on
// it.
void MenuBarView::build() {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    const QPalette pal = palette();
    const QColor tertiary = ViewStyle::tertiary(pal);

    // 1. Status.
    {
        auto* w = new QWidget(this);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        statusGlyph_ = new StatusGlyphView(w);
        statusText_ = ViewStyle::label(QString(), 12, ViewStyle::secondary(pal), w);
        // The medium weight replaces the label's font; word wrap lets long status or error texts
        // run onto more lines, which refresh() accounts for in the panel height.
        statusText_->setFont(ViewStyle::font(12, QFont::Medium));
        statusText_->setWordWrap(true);
        h->addWidget(statusGlyph_, 0, Qt::AlignVCenter);
        h->addWidget(statusText_, 1);
        addRow(QStringLiteral("status"), w, 12, 8);
    }
    // Under the status, for as long as the session limits the hotkey and the paste.
    sessionNotice_ = ViewStyle::label(QString(), 11, ViewStyle::secondary(pal), this);
    sessionNotice_->setWordWrap(true);
    addRow(QStringLiteral("sessionNotice"), sessionNotice_, 12, 4);
    addDivider();

    // 3. Polish mode.
    modeButton_ = new QToolButton(this);
    modeButton_->setPopupMode(QToolButton::InstantPopup);
    modeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    modeButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    modeButton_->setFont(ViewStyle::font(ViewStyle::bodySize));
    modeButton_->setIcon(Symbols::icon(QStringLiteral("sparkles"), pal.color(QPalette::ButtonText), 14));
    modeMenu_ = new QMenu(modeButton_);
    // The mode names carry emoji, so the menu's font is set up for colour emoji.
    modeMenu_->setFont(ViewStyle::withColourEmoji(modeMenu_->font())); // the modes' emoji
    modeButton_->setMenu(modeMenu_);
    // The menu is rebuilt each time it is about to open, so it lists the current custom modes and
    // active mode without waiting for refresh().
    connect(modeMenu_, &QMenu::aboutToShow, this, &MenuBarView::rebuildModeMenu);
    addRow(QStringLiteral("modeMenu"), modeButton_, 8, 4);

    // 4. Usage.
    {
        auto* w = new QWidget(this);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        todayWords_ = ViewStyle::label(QString(), ViewStyle::caption2Size, tertiary, w);
        totalCount_ = ViewStyle::label(QString(), ViewStyle::caption2Size, tertiary, w);
        h->addWidget(todayWords_);
        h->addStretch(1);
        h->addWidget(totalCount_);
        addRow(QStringLiteral("usage"), w, 12, 4);
    }
    addDivider();

    // 6. Voice-search hint.
    {
        auto* w = new QWidget(this);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(ViewStyle::symbol(QStringLiteral("magnifyingglass"), 9, tertiary, w));
        h->addWidget(
            ViewStyle::label(QStringLiteral("Voice Search: double-tap your hotkey"), 10, tertiary, w), 1);
        addRow(QStringLiteral("voiceSearch"), w, 12, 4);
    }
    addDivider();

    // 8-10. Actions.
    auto* openFile =
        new MenuRowButton(QStringLiteral("Open File..."), QStringLiteral("doc.badge.waveform"), this);
    connect(openFile, &QAbstractButton::clicked, this, &MenuBarView::openFile);
    addRow(QStringLiteral("openFile"), openFile, 8, 4);
    auto* history = new MenuRowButton(QStringLiteral("History"), QStringLiteral("clock"), this);
    connect(history, &QAbstractButton::clicked, this, &MenuBarView::historyRequested);
    addRow(QStringLiteral("history"), history, 8, 4);
    auto* settings = new MenuRowButton(QStringLiteral("Settings"), QStringLiteral("gear"), this);
    connect(settings, &QAbstractButton::clicked, this, &MenuBarView::settingsRequested);
    addRow(QStringLiteral("settings"), settings, 8, 4);
    addDivider();

    // 12. Providers.
    {
        auto* w = new QWidget(this);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        sttSymbol_ = ViewStyle::symbol(QStringLiteral("cloud"), 9, tertiary, w);
        h->addWidget(sttSymbol_);
        sttName_ = ViewStyle::label(QString(), 10, tertiary, w);
        h->addWidget(sttName_);
        h->addWidget(ViewStyle::label(QStringLiteral("→"), 9, tertiary, w));
        polishSymbol_ = ViewStyle::symbol(QStringLiteral("cloud"), 9, tertiary, w);
        h->addWidget(polishSymbol_);
        polishName_ = ViewStyle::label(QString(), 10, tertiary, w);
        h->addWidget(polishName_);
        h->addStretch(1);
        addRow(QStringLiteral("providers"), w, 12, 6);
    }
    addDivider();

    // 14. Update notice with its own divider.
    auto* update = new MenuRowButton(QString(), QStringLiteral("arrow.down.circle"), this);
    update->setColour(ViewStyle::blue());
    connect(update, &QAbstractButton::clicked, this, [this] { updateChecker_.openDownloadPage(); });
    updateButton_ = update;
    addRow(QStringLiteral("update"), update, 8, 4);
    addDivider();

    // 15-17. Switches.
    dimToggle_ = toggle(QStringLiteral("Dim audio while recording"), QStringLiteral("speaker.wave.2"), this);
    // Connected to clicked, which fires only on user action, so refresh() setting the check state
    // does not write the setting back.
    connect(dimToggle_, &QCheckBox::clicked, this,
            [this](bool on) { settings_.setDimAudioWhileRecording(on); });
    addRow(QStringLiteral("dimAudio"), dimToggle_, 8, 4);
    appAwareToggle_ =
        toggle(QStringLiteral("App-aware context"), QStringLiteral("app.badge.checkmark"), this);
    connect(appAwareToggle_, &QCheckBox::clicked, this,
            [this](bool on) { settings_.setAppAwareContext(on); });
    addRow(QStringLiteral("appAware"), appAwareToggle_, 8, 4);
    overlayToggle_ = toggle(QStringLiteral("Cassette overlay"), QStringLiteral("cassette"), this);
    // The overlay switch reads and writes the shared overlay itself, not the settings.
    connect(overlayToggle_, &QCheckBox::clicked, this,
            [](bool on) { EqualizerOverlay::shared().setEnabled(on); });
    addRow(QStringLiteral("cassetteOverlay"), overlayToggle_, 8, 4);
    addDivider();

    // 19-20.
    auto* grant =
        new MenuRowButton(QStringLiteral("⚠️ Grant Accessibility"), QStringLiteral("hand.raised"), this);
    grant->setColour(ViewStyle::orange());
    connect(grant, &QAbstractButton::clicked, this, [] { PermissionManager::openAccessibilitySettings(); });
    addRow(QStringLiteral("grantAccessibility"), grant, 8, 4);
    // No symbol name, so the text starts at the padding with no icon space.
    auto* quit = new MenuRowButton(QStringLiteral("Quit Brindlewave"), QString(), this);
    connect(quit, &QAbstractButton::clicked, this, &MenuBarView::quitRequested);
    addRow(QStringLiteral("quit"), quit, 8, 4);
}

void MenuBarView::rebuildModeMenu() {
    // Clearing removes and deletes the actions the menu created in the previous build, so repeated
    // opens do not pile up entries.
    modeMenu_->clear();
    for (const ModeItem& item :
         modeItems(PolishMode::builtIn(), modeManager_.customModes(), settings_.activePolishMode())) {
        if (item.separatorBefore) modeMenu_->addSeparator();
        QAction* a = modeMenu_->addAction(item.text);
        a->setCheckable(true);
        a->setChecked(item.checked);
        a->setData(item.id);
        const QString id = item.id;
        // The id is captured by value for each action; choosing one writes the setting, and the
        // checks are redrawn from it at the next opening.
        connect(a, &QAction::triggered, this, [this, id] { settings_.setActivePolishMode(id); });
    }
}

void MenuBarView::refresh() {
    const AppState::Status status = state_.status();
    static_cast<StatusGlyphView*>(statusGlyph_)->setGlyph(statusGlyphFor(status));
    // The glyph is also stored as an integer dynamic property, so it can be read from outside
    // without the private glyph class.
    statusGlyph_->setProperty("glyph", static_cast<int>(statusGlyphFor(status)));
    statusText_->setText(state_.statusText());
    // The notice is read once and used both for its label and for whether its row shows.
    const QString notice = PermissionManager::sessionNotice();
    sessionNotice_->setText(notice);

    modeButton_->setText(modeTitle(modeManager_.allModes(), settings_.activePolishMode()));

    todayWords_->setText(QString::number(history_.todayWordCount()) + QStringLiteral(" words today"));
    totalCount_->setText(QString::number(history_.totalCount()) + QStringLiteral(" total"));

    const ProvidersShown providers = providersFor(settings_.sttProvider(), settings_.polishProvider());
    const QColor tertiary = ViewStyle::tertiary(palette());
    ViewStyle::setSymbol(sttSymbol_, providers.sttSymbol, 9, tertiary);
    sttName_->setText(providers.sttName);
    ViewStyle::setSymbol(polishSymbol_, providers.polishSymbol, 9, tertiary);
    polishName_->setText(providers.polishName);

    // The text is set even without an update; the row is then hidden by the visibility pass.
    static_cast<QAbstractButton*>(updateButton_)->setText(updateText(updateChecker_.latestVersion()));

    {
        // The blockers silence the switches while their state is copied from the settings, so no
        // change signals go out during the refresh.
        const QSignalBlocker b1(dimToggle_), b2(appAwareToggle_), b3(overlayToggle_);
        dimToggle_->setChecked(settings_.dimAudioWhileRecording());
        appAwareToggle_->setChecked(settings_.appAwareContext());
        overlayToggle_->setChecked(EqualizerOverlay::shared().isEnabled());
    }

    // Visibility: every row of the full layout is in order_, so showing the
    // rows rowsFor() names, matched in order, keeps the two in step.
    const QStringList wanted = rowsFor({history_.totalCount(), updateChecker_.updateAvailable(),
                                        PermissionManager::accessibilityGranted(), !notice.isEmpty()});
    qsizetype next = 0;
    for (const auto& [name, w] : order_) {
        // Walking order_ with a cursor into `wanted`: a row shows only when it is the next wanted
        // name. For example, with no session notice, status matches, sessionNotice meets "divider"
        // and is hidden, and the following divider matches.
        const bool show = next < wanted.size() && wanted[next] == name;
        if (show) ++next;
        w->setVisible(show);
    }
    // The width is fixed; the height follows the rows shown and the wrapped status text.
    // Nested layouts settle lazily; drop their cached heights first so the
    // wrapped status text is measured as it is now.
    for (QWidget* w = statusText_; w && w != this; w = w->parentWidget()) {
        if (w->layout()) w->layout()->invalidate();
        w->updateGeometry();
    }
    layout_->invalidate();
    // A word-wrapped label makes the layout depend on width, and then the height is computed for
    // the fixed panel width; otherwise the plain size hint's height is used.
    const int h = layout_->hasHeightForWidth() ? layout_->totalHeightForWidth(viewWidth)
                                               : layout_->totalSizeHint().height();
    resize(viewWidth, h);
}

// Refreshing on show brings values with no change signal connected here, such as the permission
// checks and session notice, up to date each time the panel opens.
void MenuBarView::showEvent(QShowEvent* e) {
    refresh();
    QWidget::showEvent(e);
}

void MenuBarView::openFile() {
    // A popup would sit above the dialog and grab its clicks; it closes first.
    if (window()->windowType() == Qt::Popup) window()->hide();
    // A cancelled choice or an unset function member gives an empty path, and nothing is
    // processed.
    const QString path = chooseFile_ ? chooseFile_() : QString();
    if (path.isEmpty()) return;
    if (processFile_) processFile_(path);
}
