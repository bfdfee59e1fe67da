/*
 * Tests the menu bar popup, a column of named rows built from the shared app state, settings, mode
 * manager, history and update checker. Most behaviours are checked twice. First, a static function
 * computes the rows, glyph, title, mode items or provider labels from plain inputs; then the live
 * widget is checked through rows reached by name. The fake platform and the singletons live for
 * the whole run, so init() rebuilds history and modes and resets permissions, settings, the
 * overlay switch and the status before each test. makeView() installs a file chooser that returns
 * an empty path and a processor that fails the test, so no real dialog or file job can run.
 */
#include "FakePlatform.h"
#include "WidgetGrabs.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "core/PolishMode.h"
#include "core/PolishModeManager.h"
#include "core/TranscriptionHistory.h"
#include "localsetup/UpdateChecker.h"
#include "menubar/EqualizerOverlay.h"
#include "menubar/MenuBarView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QMenu>
#include <QRawFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

using Kind = AppState::Status::Kind;
using Glyph = MenuBarView::StatusGlyph;
using Item = MenuBarView::ModeItem;
Q_DECLARE_METATYPE(MenuBarView::StatusGlyph)
Q_DECLARE_METATYPE(MenuBarView::ProvidersShown)

namespace {
// Row name used for separators. rowsFor lists one per divider, so this name repeats in a row list.
const QString D = QStringLiteral("divider");

// findChildren searches recursively, so labels nested deeper in the row are included. Labels with
// empty text, such as icon-only labels, are dropped.
QStringList labelTexts(QWidget* row) {
    QStringList out;
    for (QLabel* l : row->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l->text();
    return out;
}

// The fonts that draw `length` characters of `text` from `from` on.
QStringList drawnIn(const QFont& font, const QString& text, int from, int length) {
    // Laying out a single line with no width keeps the whole text on one line. The glyph runs for
    // the range then report the font actually chosen for each part, including any fallback font.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns(from, length))
        families << run.rawFont().familyName();
    return families;
}

// Builds the mode in memory for the static functions; it is never added to the mode manager.
PolishMode customMode(const QString& id, const QString& label, const QString& emoji) {
    return PolishMode{id, label, emoji, QStringLiteral("prompt"), false};
}
} // namespace

class TestMenuBarView : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<TranscriptionHistory> history;
    std::unique_ptr<PolishModeManager> modes;

    // The default processor fails the test if it is called, so a test that expects a file job must
    // install its own, as openFile does.
    std::unique_ptr<MenuBarView> makeView() {
        auto v = std::make_unique<MenuBarView>(AppState::shared(), AppSettings::shared(), *modes, *history,
                                               UpdateChecker::shared());
        v->setFileChooser([] { return QString(); });
        v->setFileProcessor([](const QString&) { QFAIL("no file job expected"); });
        return v;
    }
    // Returns the first button found anywhere under the named row, which is how each action row is
    // clicked by its row name.
    QAbstractButton* button(MenuBarView& v, const QString& row) {
        return v.row(row)->findChild<QAbstractButton*>();
    }

  private slots:
    void initTestCase() {
        Q_INIT_RESOURCE(resources);
        fake = std::make_unique<FakePlatform>();
    }
    void cleanupTestCase() {
        modes.reset();
        history.reset();
        fake.reset();
    }
    // history->clear() empties whatever an earlier test wrote to the same file under the shared
    // fake root. Custom modes are removed one by one for the same reason.
    void init() {
        history =
            std::make_unique<TranscriptionHistory>(fake->locations->root() + QStringLiteral("/history.json"));
        history->clear();
        modes = std::make_unique<PolishModeManager>(fake->locations->root() + QStringLiteral("/modes.json"));
        for (const PolishMode& m : modes->customModes())
            modes->remove(m.id);
        fake->permissions->trusted = true;
        fake->workspace->panes.clear();
        AppSettings& s = AppSettings::shared();
        s.setActivePolishMode(QStringLiteral("clean"));
        s.setSttProvider(QStringLiteral("groq"));
        s.setPolishProvider(QStringLiteral("anthropic"));
        s.setDimAudioWhileRecording(true);
        s.setAppAwareContext(true);
        EqualizerOverlay::shared().setEnabled(true);
        AppState::shared().setStatus(AppState::Status::ready());
    }

    void rowTable_data() {
        QTest::addColumn<int>("totalCount");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QStringList>("rows");
        // head, middle and toggles are shown in every case. "usage" follows the mode menu when
        // there is at least one transcription; "update" plus a divider follows the providers'
        // divider; and "grantAccessibility" comes just before quit when permissions are not
        // trusted.
        const QStringList head{"status", D, "modeMenu"};
        const QStringList middle{D, "voiceSearch", D, "openFile", "history", "settings", D, "providers", D};
        const QStringList toggles{"dimAudio", "appAware", "cassetteOverlay", D};
        QTest::newRow("fresh install") << 0 << false << true << head + middle + toggles + QStringList{"quit"};
        QTest::newRow("one dictation")
            << 1 << false << true << head + QStringList{"usage"} + middle + toggles + QStringList{"quit"};
        QTest::newRow("update available")
            << 0 << true << true << head + middle + QStringList{"update", D} + toggles + QStringList{"quit"};
        QTest::newRow("accessibility missing")
            << 0 << false << false << head + middle + toggles + QStringList{"grantAccessibility", "quit"};
        QTest::newRow("everything") << 500 << true << false
                                    << head + QStringList{"usage"} + middle + QStringList{"update", D} +
                                           toggles + QStringList{"grantAccessibility", "quit"};
    }
    void rowTable() {
        QFETCH(int, totalCount);
        QFETCH(bool, update);
        QFETCH(bool, accessibility);
        QFETCH(QStringList, rows);
        // rowsFor takes the transcription count, the update flag and the accessibility state, in
        // that order.
        QCOMPARE(MenuBarView::rowsFor({totalCount, update, accessibility}), rows);
        // The widget shows the same rows for the inputs a test can set.
        if (update) return;
        // The update flag comes from the shared update checker, so the widget comparison runs only
        // for rows without an update. At most two entries are added, and the widget is compared
        // with rowsFor using the history's real count.
        for (int i = 0; i < std::min(totalCount, 2); ++i)
            history->add(QStringLiteral("raw"), QStringLiteral("a b"), QStringLiteral("clean"), 1.0);
        fake->permissions->trusted = accessibility;
        auto v = makeView();
        v->show();
        QCOMPARE(v->visibleRows(), MenuBarView::rowsFor({history->totalCount(), false, accessibility}));
    }

    void rowsFollowTheirSources() {
        auto v = makeView();
        v->show();
        QVERIFY(!v->visibleRows().contains(QStringLiteral("usage")));
        // The usage row appears while the view stays open, showing 12 words today and 1 total.
        history->add(QStringLiteral("raw"),
                     QStringLiteral("one two three four five six seven eight nine ten "
                                    "eleven twelve"),
                     QStringLiteral("clean"), 2.0);
        QVERIFY(v->visibleRows().contains(QStringLiteral("usage")));
        QCOMPARE(labelTexts(v->row(QStringLiteral("usage"))),
                 (QStringList{QStringLiteral("12 words today"), QStringLiteral("1 total")}));
        // The accessibility row is a plain query, made again at each showing.
        fake->permissions->trusted = false;
        // Permissions are read again at each show, so hide() followed by show() picks up the
        // change.
        v->hide();
        v->show();
        QVERIFY(v->visibleRows().contains(QStringLiteral("grantAccessibility")));
        button(*v, QStringLiteral("grantAccessibility"))->click();
        // The fake workspace records which settings pane was requested; the click asks for the
        // Accessibility pane once.
        QCOMPARE(fake->workspace->panes,
                 QList<Workspace::SettingsPane>{Workspace::SettingsPane::Accessibility});
        // The width stays at the fixed viewWidth after rows come and go.
        QVERIFY(v->width() == MenuBarView::viewWidth);
    }

    void statusRow_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Glyph>("glyph");
        // Loading shares Ready's green dot, and both working statuses share the spinner.
        QTest::newRow("loading") << int(Kind::Loading) << Glyph::GreenDot;
        QTest::newRow("ready") << int(Kind::Ready) << Glyph::GreenDot;
        QTest::newRow("recording") << int(Kind::Recording) << Glyph::RedDot;
        QTest::newRow("transcribing") << int(Kind::Transcribing) << Glyph::Spinner;
        QTest::newRow("polishing") << int(Kind::Polishing) << Glyph::Spinner;
        QTest::newRow("done") << int(Kind::Done) << Glyph::CheckMark;
        QTest::newRow("error") << int(Kind::Error) << Glyph::Warning;
    }
    void statusRow() {
        QFETCH(int, kind);
        QFETCH(Glyph, glyph);
        AppState::Status s;
        s.kind = static_cast<Kind>(kind);
        // Word count, duration and message are filled in so every status has data for its text.
        // The row's only non-empty label must match AppState's own statusText().
        s.wordCount = 7;
        s.duration = 2.25;
        s.message = QStringLiteral("No speech detected");
        QCOMPARE(MenuBarView::statusGlyphFor(s), glyph);
        auto v = makeView();
        v->show();
        AppState::shared().setStatus(s);
        QWidget* row = v->row(QStringLiteral("status"));
        QCOMPARE(labelTexts(row), QStringList{AppState::shared().statusText()});
        // The glyph widget is the first QWidget child of the label's parent, and it exposes its
        // glyph as an int property.
        QWidget* glyphView = row->findChild<QLabel*>()->parentWidget()->findChildren<QWidget*>().value(0);
        QCOMPARE(glyphView->property("glyph").toInt(), int(glyph));
    }

    void modeTitle_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("title");
        // A title is the emoji plus the label, and a custom mode shows its own emoji here. An
        // unknown or empty id falls back to a sparkle "Clean" title, not the Clean mode's own
        // emoji.
        QTest::newRow("clean") << "clean" << QStringLiteral("🧹 Clean");
        QTest::newRow("raw") << "raw" << QStringLiteral("✏️ Raw");
        QTest::newRow("last built-in") << "chatgpt_prompt" << QStringLiteral("🟢 GPT Prompt");
        QTest::newRow("custom shows its own emoji") << "standup_1234" << QStringLiteral("🎤 Standup");
        QTest::newRow("deleted custom mode") << "gone_5555" << QStringLiteral("✨ Clean");
        QTest::newRow("empty id") << "" << QStringLiteral("✨ Clean");
    }
    void modeTitle() {
        QFETCH(QString, active);
        QFETCH(QString, title);
        QList<PolishMode> all = PolishMode::builtIn();
        all << customMode(QStringLiteral("standup_1234"), QStringLiteral("Standup"), QStringLiteral("🎤"));
        QCOMPARE(MenuBarView::modeTitle(all, active), title);
    }

    void modeItems_data() {
        QTest::addColumn<bool>("withCustom");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("clean, no custom modes") << false << "clean" << QStringList{"clean"};
        QTest::newRow("custom selected") << true << "standup_1234" << QStringList{"standup_1234"};
        QTest::newRow("missing id checks nothing") << true << "gone_5555" << QStringList{};
    }
    void modeItems() {
        QFETCH(bool, withCustom);
        QFETCH(QString, active);
        QFETCH(QStringList, checked);
        QList<PolishMode> custom;
        if (withCustom)
            custom << customMode(QStringLiteral("standup_1234"), QStringLiteral("Standup"),
                                 QStringLiteral("🎤"))
                   << customMode(QStringLiteral("haiku_2222"), QStringLiteral("Haiku"), QStringLiteral("🌸"));
        const QList<Item> items = MenuBarView::modeItems(PolishMode::builtIn(), custom, active);
        // The nine built-in modes come first, in order, with no separator. Custom modes follow
        // with a star in place of their own emoji, and only the first of them carries
        // separatorBefore.
        QCOMPARE(items.size(), 9 + custom.size());
        for (int i = 0; i < 9; ++i) {
            const PolishMode& m = PolishMode::builtIn()[i];
            QCOMPARE(items[i].id, m.id);
            QCOMPARE(items[i].text, m.emoji + QLatin1Char(' ') + m.label);
            QVERIFY(!items[i].separatorBefore);
        }
        if (withCustom) {
            QCOMPARE(items[9], (Item{QStringLiteral("standup_1234"), QStringLiteral("⭐ Standup"),
                                     active == QLatin1String("standup_1234"), true}));
            QCOMPARE(items[10],
                     (Item{QStringLiteral("haiku_2222"), QStringLiteral("⭐ Haiku"), false, false}));
        }
        // Only the item whose id equals the active id is checked; an id that matches no mode
        // checks none.
        QStringList got;
        for (const Item& it : items)
            if (it.checked) got << it.id;
        QCOMPARE(got, checked);
    }

    // A mode's emoji comes from the colour emoji font, ahead of any font of
    // black-and-white symbols; its label is drawn as any other text.
    void modeEmojiAreInColour_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("colourful"); // more than grey
        // One row per built-in mode. Only ids ending in "_prompt" are expected to render in
        // saturated colour.
        for (const PolishMode& m : PolishMode::builtIn())
            QTest::newRow(qPrintable(m.id)) << m.id << (m.id.endsWith(QLatin1String("_prompt")));
    }
    void modeEmojiAreInColour() {
        QFETCH(QString, id);
        QFETCH(bool, colourful);
        const QString emojiFont = QStringLiteral("Noto Color Emoji");
        // The colour emoji font is not always installed, so the test is skipped rather than failed
        // when it is missing.
        if (!QFontDatabase::hasFamily(emojiFont)) QSKIP("needs Noto Color Emoji (scripts/setup)");
        const PolishMode mode = *std::find_if(PolishMode::builtIn().cbegin(), PolishMode::builtIn().cend(),
                                              [&](const PolishMode& m) { return m.id == id; });
        AppSettings::shared().setActivePolishMode(id);
        auto v = makeView();
        v->show();
        QToolButton* title = v->row(QStringLiteral("modeMenu"))->findChild<QToolButton*>();
        // aboutToShow is emitted by hand so the view fills the menu without opening it.
        emit v->modeMenu()->aboutToShow();
        QAction* item = nullptr;
        for (QAction* a : v->modeMenu()->actions())
            if (a->data().toString() == id) item = a;
        QVERIFY(item);
        const qsizetype emoji = mode.emoji.size();
        // A symbol outside the Basic Multilingual Plane takes two UTF-16 units. Only the symbol
        // itself is measured, not any variation selector that follows it.
        const int symbol = mode.emoji.at(0).isHighSurrogate() ? 2 : 1; // without its presentation selector
        const QString plainFamily = QFontInfo(QFont()).family();
        // A symbol the text's own font has is its own (its colour is a matter of that font).
        const bool own =
            QRawFont::fromFont(QFont(plainFamily)).supportsCharacter(mode.emoji.toUcs4().value(0));
        for (const auto& [font, text] :
             {std::pair{title->font(), title->text()}, std::pair{v->modeMenu()->font(), item->text()}}) {
            QVERIFY(text.startsWith(mode.emoji));
            QCOMPARE(drawnIn(font, text, 0, symbol), QStringList{own ? plainFamily : emojiFont});
            // The label starts after the emoji and one space, at emoji.size() + 1, and must be
            // drawn in the plain family only.
            QCOMPARE(drawnIn(font, text, int(emoji) + 1, int(mode.label.size())), QStringList{plainFamily});
        }
        // The pixel check applies only to modes expected in colour whose symbol comes from the
        // emoji font.
        if (!colourful || own) return;
        const QImage shot = WidgetGrabs::render(title, Qt::white);
        int coloured = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel counts as coloured when its HSV saturation exceeds 100 and its value
                // exceeds 60, which rules out grey, black and white; more than 20 such pixels are
                // required.
                coloured += c.hsvSaturation() > 100 && c.value() > 60;
            }
        QVERIFY2(coloured > 20, qPrintable(QString::number(coloured)));
    }

    void choosingAModeStoresItAtOnce() {
        // The new custom mode gets a generated id, which is read back from the manager.
        modes->add(QStringLiteral("Standup"), QStringLiteral("🎤"), QStringLiteral("Summarise."));
        const QString customId = modes->customModes().first().id;
        auto v = makeView();
        v->show();
        QToolButton* title = v->row(QStringLiteral("modeMenu"))->findChild<QToolButton*>();
        QCOMPARE(title->text(), QStringLiteral("🧹 Clean"));
        emit v->modeMenu()->aboutToShow();
        const QList<QAction*> actions = v->modeMenu()->actions();
        // Clean is the second built-in mode, so index 1 is the checked item while clean is active.
        QCOMPARE(actions.size(), 11); // nine built-in, separator, one custom
        QVERIFY(actions[9]->isSeparator());
        QCOMPARE(actions[10]->text(), QStringLiteral("⭐ Standup"));
        QVERIFY(actions[1]->isChecked());
        // Triggering the item writes the active mode at once and retitles the button with the
        // custom mode's own emoji. A second aboutToShow rebuilds the menu with the check moved.
        actions[10]->trigger();
        QCOMPARE(AppSettings::shared().activePolishMode(), customId);
        QCOMPARE(title->text(), QStringLiteral("🎤 Standup"));
        emit v->modeMenu()->aboutToShow();
        QVERIFY(v->modeMenu()->actions()[10]->isChecked());
        QVERIFY(!v->modeMenu()->actions()[1]->isChecked());
        // Deleting the active custom mode falls back to the clean title.
        modes->remove(customId);
        // Removing the mode through the manager updates the title without reopening the menu and
        // without any settings write by the test.
        QCOMPARE(title->text(), QStringLiteral("✨ Clean"));
    }

    void providers_data() {
        QTest::addColumn<QString>("stt");
        QTest::addColumn<QString>("polish");
        QTest::addColumn<MenuBarView::ProvidersShown>("expected");
        // Each side is judged alone, so mixed settings show one cloud and one local provider.
        QTest::newRow("cloud") << "groq"
                               << "anthropic"
                               << MenuBarView::ProvidersShown{"cloud", "Groq", "cloud", "Claude"};
        QTest::newRow("local") << "local"
                               << "ollama"
                               << MenuBarView::ProvidersShown{"desktopcomputer", "Local", "desktopcomputer",
                                                              "Ollama"};
        QTest::newRow("mixed") << "local"
                               << "anthropic"
                               << MenuBarView::ProvidersShown{"desktopcomputer", "Local", "cloud", "Claude"};
        // Only the exact cloud names count as cloud.
        QTest::newRow("unknown values")
            << "Groq"
            << "" << MenuBarView::ProvidersShown{"desktopcomputer", "Local", "desktopcomputer", "Ollama"};
    }
    void providers() {
        QFETCH(QString, stt);
        QFETCH(QString, polish);
        QFETCH(MenuBarView::ProvidersShown, expected);
        QCOMPARE(MenuBarView::providersFor(stt, polish), expected);
        // The view is built before the settings change, so the providers row must follow later
        // writes.
        auto v = makeView();
        AppSettings::shared().setSttProvider(stt);
        AppSettings::shared().setPolishProvider(polish);
        QCOMPARE(labelTexts(v->row(QStringLiteral("providers"))),
                 (QStringList{expected.sttName, QStringLiteral("→"), expected.polishName}));
        QStringList symbols;
        // Symbol labels are told apart from text labels by having a "symbol" property set; their
        // order must be speech first, then polish.
        for (QLabel* l : v->row(QStringLiteral("providers"))->findChildren<QLabel*>())
            if (l->property("symbol").isValid()) symbols << l->property("symbol").toString();
        QCOMPARE(symbols, (QStringList{expected.sttSymbol, expected.polishSymbol}));
    }

    void updateText() {
        // The version string is placed unchanged between fixed words.
        QCOMPARE(MenuBarView::updateText(QStringLiteral("2.1.0")),
                 QStringLiteral("🔄 Update 2.1.0 available"));
    }

    void togglesWriteTheirSettings_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        // Each row name is paired with the settings key its checkbox writes. The overlay row
        // writes the same key that EqualizerOverlay reads.
        QTest::newRow("dim audio") << "dimAudio"
                                   << "dimAudioWhileRecording";
        QTest::newRow("app-aware") << "appAware"
                                   << "appAwareContext";
        QTest::newRow("overlay") << "cassetteOverlay"
                                 << "equalizerEnabled";
    }
    void togglesWriteTheirSettings() {
        QFETCH(QString, row);
        QFETCH(QString, key);
        auto v = makeView();
        v->show();
        auto* box = v->row(row)->findChild<QCheckBox*>();
        // init() set all three keys to true. The value is read back with a default of true, so a
        // missing key could not pass as false.
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(AppSettings::shared().value(key, true).toBool(), false);
        QVERIFY(!box->isChecked());
        // A write from elsewhere shows at once.
        AppSettings::shared().setValue(key, true);
        QVERIFY(box->isChecked());
    }

    void toggleTexts() {
        // Rows are looked up by name whether or not they are visible, so the accessibility
        // button's text can be read while permissions are trusted.
        auto v = makeView();
        QCOMPARE(v->row(QStringLiteral("dimAudio"))->findChild<QCheckBox*>()->text(),
                 QStringLiteral("Dim audio while recording"));
        QCOMPARE(v->row(QStringLiteral("appAware"))->findChild<QCheckBox*>()->text(),
                 QStringLiteral("App-aware context"));
        QCOMPARE(v->row(QStringLiteral("cassetteOverlay"))->findChild<QCheckBox*>()->text(),
                 QStringLiteral("Cassette overlay"));
        QCOMPARE(button(*v, QStringLiteral("openFile"))->text(), QStringLiteral("Open File..."));
        QCOMPARE(button(*v, QStringLiteral("history"))->text(), QStringLiteral("History"));
        QCOMPARE(button(*v, QStringLiteral("settings"))->text(), QStringLiteral("Settings"));
        QCOMPARE(button(*v, QStringLiteral("grantAccessibility"))->text(),
                 QStringLiteral("⚠️ Grant Accessibility"));
        QCOMPARE(button(*v, QStringLiteral("quit"))->text(), QStringLiteral("Quit Brindlewave"));
        QCOMPARE(labelTexts(v->row(QStringLiteral("voiceSearch"))),
                 QStringList{QStringLiteral("Voice Search: double-tap your hotkey")});
    }

    void actionsReachTheShell() {
        auto v = makeView();
        QSignalSpy historySpy(v.get(), &MenuBarView::historyRequested);
        QSignalSpy settingsSpy(v.get(), &MenuBarView::settingsRequested);
        QSignalSpy quitSpy(v.get(), &MenuBarView::quitRequested);
        button(*v, QStringLiteral("history"))->click();
        button(*v, QStringLiteral("settings"))->click();
        button(*v, QStringLiteral("quit"))->click();
        QCOMPARE(historySpy.count(), 1);
        QCOMPARE(settingsSpy.count(), 1);
        QCOMPARE(quitSpy.count(), 1);
    }

    void openFile_data() {
        QTest::addColumn<QString>("chosen");
        // An empty string from the chooser counts as cancelled, and then the processor must not be
        // called. A chosen path containing a space is passed on unchanged.
        QTest::newRow("a file") << "/home/me/Talk 1.m4a";
        QTest::newRow("cancelled") << "";
    }
    void openFile() {
        QFETCH(QString, chosen);
        auto v = makeView();
        QStringList started;
        v->setFileChooser([&] { return chosen; });
        v->setFileProcessor([&](const QString& path) { started << path; });
        button(*v, QStringLiteral("openFile"))->click();
        QCOMPARE(started, chosen.isEmpty() ? QStringList{} : QStringList{chosen});
    }

    void openFileOffersTheContentTypes() {
        // The listed extensions must be present and the unsupported ones absent, checked on the
        // static list without a dialog.
        QStringList patterns = MenuBarView::openFilePatterns();
        for (const char* p : {"*.mp3", "*.wav", "*.m4a", "*.mp4", "*.pdf", "*.docx", "*.ogg", "*.flac",
                              "*.mkv", "*.mov", "*.webm"})
            QVERIFY2(patterns.contains(QLatin1String(p)), p);
        for (const char* p : {"*.txt", "*.m3u", "*.doc", "*.png", "*.zip"})
            QVERIFY2(!patterns.contains(QLatin1String(p)), p);
        // removeDuplicates() returns how many entries it removed, so 0 means no pattern appears
        // twice.
        QCOMPARE(patterns.removeDuplicates(), 0);
        QFileDialog dialog;
        // configureOpenDialog sets up a dialog the test owns, so its title, modes and filter can
        // be read without showing it.
        MenuBarView::configureOpenDialog(dialog);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Choose audio, video, PDF, or Word file"));
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile); // one file, never a folder
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog.nameFilters().size(), 1);
        // Matched as native dialogs match, case by case.
        const QString filter = dialog.nameFilters()[0];
        // The filter reads "Description (glob glob ...)". The text after the first "(", minus its
        // final character, is split on spaces into globs.
        const QStringList globs =
            filter.mid(filter.indexOf(QLatin1Char('(')) + 1).chopped(1).split(QLatin1Char(' '));
        // wildcardToRegularExpression builds a case-sensitive pattern anchored to the whole name.
        // So "Talk.MP4" is shown only if some glob in the filter matches that case, and a bare
        // "mp4" with no dot matches none.
        auto shown = [&](const QString& name) {
            for (const QString& g : globs)
                if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(g))
                        .match(name)
                        .hasMatch())
                    return true;
            return false;
        };
        for (const char* name :
             {"talk.mp4", "Talk.MP4", "IMG_0001.MOV", "Voice.M4a", "Report.PDF", "letter.Docx", "song.FLAC"})
            QVERIFY2(shown(QLatin1String(name)), name);
        for (const char* name : {"notes.TXT", "notes.txt", "photo.PNG", "mp4"})
            QVERIFY2(!shown(QLatin1String(name)), name);
        // The type line names the kind, not the patterns' case sets.
        auto* type = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // fileTypeCombo is the type chooser in Qt's widget-based file dialog; it must hold a
        // single descriptive entry.
        QVERIFY(type);
        QCOMPARE(type->count(), 1);
        QCOMPARE(type->currentText(), QStringLiteral("Audio, video, PDF, or Word files"));
    }

    void savesGrabs() {
        auto v = makeView();
        v->show();
        // WidgetGrabs::save returns the written file's path, which is checked for the busy grab.
        WidgetGrabs::save(v.get(), QStringLiteral("menubar-fresh"), v->palette().color(QPalette::Window));
        history->add(QStringLiteral("raw"), QStringLiteral("one two three"), QStringLiteral("clean"), 1.5);
        fake->permissions->trusted = false;
        // Reopening picks up the new history entry, the lost accessibility permission and the
        // transcribing status together.
        AppState::shared().setStatus(AppState::Status::transcribing());
        v->hide();
        v->show();
        const QString path =
            WidgetGrabs::save(v.get(), QStringLiteral("menubar-busy"), v->palette().color(QPalette::Window));
        QVERIFY(QFile::exists(path));
        AppState::shared().setStatus(
            AppState::Status::error(QStringLiteral("API error — check your keys in Settings")));
        WidgetGrabs::save(v.get(), QStringLiteral("menubar-error"), v->palette().color(QPalette::Window));
        // A long message wraps and the window grows to hold it.
        QWidget* status = v->row(QStringLiteral("status"));
        QLabel* text = status->findChildren<QLabel*>().value(0);
        // The status label's height equals its heightForWidth, so the wrapped message gets its
        // full height. The rows below are pushed down rather than overlapped, and quit still ends
        // inside the window.
        QCOMPARE(text->height(), text->heightForWidth(text->width()));
        QVERIFY(status->geometry().bottom() < v->row(QStringLiteral("modeMenu"))->geometry().top());
        QVERIFY(v->row(QStringLiteral("quit"))->geometry().bottom() < v->height());
    }
};

QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
