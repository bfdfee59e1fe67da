#include "FakePlatform.h"
#include "FakePython.h"
#include "StoreFiles.h"
#include "TaskRunner.h"
#include "WidgetGrabs.h"
#include "core/AppSettings.h"
#include "core/PolishModeManager.h"
#include "localsetup/LocalSetupService.h"
#include "platform/Endpoints.h"
#include "settings/ApiKeysTab.h"
#include "settings/AudioDeviceList.h"
#include "settings/EditPromptView.h"
#include "settings/GeneralTab.h"
#include "settings/ModesTab.h"
#include "settings/NewScenarioSheet.h"
#include "settings/SettingsView.h"
#include "ui/FormPage.h"
#include "ui/FormSection.h"
#include "ui/LinkLabel.h"
#include "ui/PickerRow.h"
#include "ui/SecretKeyField.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <limits>

using Device = AudioDeviceList::Device;

class TestSettingsView : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PolishModeManager> modes;
    std::unique_ptr<AudioDeviceList> devices;
    QList<Device> systemDevices;

    QString modesFile() const { return fake->locations->root() + QStringLiteral("/custom_modes.json"); }

    std::unique_ptr<SettingsView> makeView() {
        auto v = std::make_unique<SettingsView>(*settings, *modes, *devices);
        v->show();
        return v;
    }
    // A window whose local engines are those of `setup`.
    std::unique_ptr<SettingsView> makeView(LocalSetupService& setup) {
        auto v = std::make_unique<SettingsView>(*settings, *modes, *devices, LocalInstaller::of(setup));
        v->show();
        return v;
    }
    static QString settingsFileText() {
        QSettings s(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
        s.sync();
        QFile f(s.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static void choose(PickerRow* picker, const QString& text) {
        const int index = picker->comboBox()->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        picker->comboBox()->setCurrentIndex(index);
        emit picker->comboBox()->activated(index);
    }
    static QString shownText(PickerRow* picker) { return picker->comboBox()->currentText(); }
    static QString rowText(QWidget* row) {
        QLabel* l = row->findChild<QLabel*>(QStringLiteral("text"));
        return l ? l->text() : QString();
    }
    static QWidget* visibleChild(QWidget* root, const QString& text) {
        for (QLabel* l : root->findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(root)) return l;
        return nullptr;
    }
    static QPushButton* visibleButton(QWidget* root, const QString& text) {
        for (QPushButton* b : root->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(root)) return b;
        return nullptr;
    }
    // Whether w lies across the visible width of the scrolling page that holds it (the page
    // scrolls up and down only, so nothing beyond its sides can be reached).
    static bool withinPageWidth(QWidget* w) {
        QWidget* viewport = nullptr;
        for (QWidget* p = w->parentWidget(); p && !viewport; p = p->parentWidget())
            if (auto* page = qobject_cast<FormPage*>(p)) viewport = page->viewport();
        if (!viewport || !w->isVisibleTo(viewport)) return false;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        return r.left() >= 0 && r.right() < viewport->width();
    }
    static void settle(QWidget* w) {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            if (QLayout* l = w->layout()) l->activate();
        }
    }
    NewScenarioSheet* openNewScenario(SettingsView& v) {
        v.setSelectedTab(QStringLiteral("modes"));
        v.modesTab()->newScenarioButton()->click();
        return qobject_cast<NewScenarioSheet*>(v.presentedSheet());
    }
    void create(SettingsView& v, const QString& name, const QString& prompt) {
        NewScenarioSheet* sheet = openNewScenario(v);
        QVERIFY(sheet);
        QTest::keyClicks(sheet->nameField(), name);
        sheet->promptEditor()->setPlainText(prompt);
        sheet->createButton()->click();
    }

  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resources); }

    void init() {
        fake = std::make_unique<FakePlatform>();
        settings = std::make_unique<AppSettings>();
        modes = std::make_unique<PolishModeManager>(modesFile());
        systemDevices = {{QStringLiteral("alsa_input.usb-1"), QStringLiteral("USB Mic")},
                         {QStringLiteral("alsa_input.pci-2"), QStringLiteral("Built-in Audio")}};
        devices = std::make_unique<AudioDeviceList>([this] { return systemDevices; });
    }
    void cleanup() {
        devices.reset();
        modes.reset();
        settings.reset();
        fake.reset();
    }

    // --- window ---

    void opensOnGeneralWithFreshStateAndFixedSize() {
        auto v = makeView();
        QCOMPARE(v->selectedTab(), QStringLiteral("general"));
        QCOMPARE(v->tabs()->currentWidget(), v->generalTab());
        QCOMPARE(v->tabs()->size(), QSize(540, 460));
        QCOMPARE(v->minimumSize(), v->maximumSize());
        QStringList labels;
        for (int i = 0; i < v->tabs()->count(); ++i)
            labels << v->tabs()->tabText(i);
        QCOMPARE(labels, (QStringList{"General", "API Keys", "Modes", "About"}));
        QVERIFY(visibleChild(v->aboutTab(), QStringLiteral("Version 2.0.0")));

        // Tab switches keep the half-typed mode; a new view starts over.
        NewScenarioSheet* sheet = openNewScenario(*v);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Half"));
        sheet->cancelButton()->click();
        v->setSelectedTab(QStringLiteral("about"));
        QCOMPARE(v->tabs()->currentWidget(), v->aboutTab());
        v->tabs()->setCurrentIndex(1);
        QCOMPARE(v->selectedTab(), QStringLiteral("keys"));
        QCOMPARE(v->newScenarioName(), QStringLiteral("Half"));
        v.reset();
        auto again = makeView();
        QCOMPARE(again->selectedTab(), QStringLiteral("general"));
        QCOMPARE(again->newScenarioName(), QString());
        QVERIFY(!again->presentedSheet());
    }

    // --- API keys ---

    void keyField_storesEveryKeystrokeInOrder_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("account");
        QTest::newRow("groq") << 0 << "groqApiKey";
        QTest::newRow("anthropic") << 1 << "anthropicApiKey";
        QTest::newRow("brave") << 2 << "braveApiKey";
    }
    void keyField_storesEveryKeystrokeInOrder() {
        QFETCH(int, field);
        QFETCH(QString, account);
        fake->keychain->deferred = true; // answers come later, as from the Secret Service
        auto v = makeView();
        v->setSelectedTab(QStringLiteral("keys"));
        ApiKeysTab* tab = v->apiKeysTab();
        SecretKeyField* f =
            QList<SecretKeyField*>{tab->groqField(), tab->anthropicField(), tab->braveField()}[field];
        QCOMPARE(f->echoMode(), QLineEdit::Password);
        QTest::keyClicks(f, QStringLiteral("k-9Z"));
        QTest::keyClick(f, Qt::Key_Backspace);
        QTRY_COMPARE(
            fake->keychain->log,
            (QStringList{"write " + account + "=k", "write " + account + "=k-", "write " + account + "=k-9",
                         "write " + account + "=k-9Z", "write " + account + "=k-9"}));
        QCOMPARE(fake->keychain->items.value(account), QStringLiteral("k-9"));
        QCOMPARE(settings->value(account).isValid(), false);
        QVERIFY(!settingsFileText().contains(QStringLiteral("k-9")));
        QVERIFY(!fake->readLog().contains(QStringLiteral("k-9")));

        // Clearing the field stores the empty key at once.
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Delete);
        QTRY_COMPARE(fake->keychain->log.last(), "remove " + account);
        QVERIFY(!fake->keychain->items.contains(account));
    }

    void keyField_showsStoredKeyMaskedAndRefusesCopy() {
        settings->setAnthropicApiKey(QStringLiteral("sk-ant-secret"));
        auto v = makeView();
        SecretKeyField* f = v->apiKeysTab()->anthropicField();
        QCOMPARE(f->text(), QStringLiteral("sk-ant-secret"));
        QVERIFY(f->displayText() != f->text());
        QApplication::clipboard()->setText(QStringLiteral("before"));
        f->setFocus();
        f->selectAll();
        f->copy();
        QTest::keyClick(f, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(f, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(settings->anthropicApiKey(), QStringLiteral("sk-ant-secret"));
        // A key set elsewhere (the setup wizard) shows here at once.
        settings->setAnthropicApiKey(QStringLiteral("sk-ant-other"));
        QCOMPARE(f->text(), QStringLiteral("sk-ant-other"));
    }

    void keyTab_saysWhenKeysLastOnlyForTheSession() {
        auto v = makeView();
        v->setSelectedTab(QStringLiteral("keys"));
        QLabel* note = v->apiKeysTab()->sessionOnlyNote();
        QVERIFY(!note->isVisible());
        QTest::keyClicks(v->apiKeysTab()->groqField(), QStringLiteral("g"));
        QVERIFY(!note->isVisible());
        fake->keychain->available = false;
        QTest::keyClicks(v->apiKeysTab()->groqField(), QStringLiteral("s"));
        QTRY_VERIFY(note->isVisible());
        QVERIFY(note->text().contains(QStringLiteral("only until the app quits")));
        QCOMPARE(settings->groqApiKey(), QStringLiteral("gs")); // still used for this session
        QVERIFY(!settingsFileText().contains(QStringLiteral("gs")));
    }

    void keyTab_saysWhenTheKeyringIsLocked() {
        auto v = makeView();
        v->setSelectedTab(QStringLiteral("keys"));
        QLabel* note = v->apiKeysTab()->sessionOnlyNote();
        fake->keychain->locked = true;
        QTest::keyClicks(v->apiKeysTab()->groqField(), QStringLiteral("gsk"));
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(
            note->text(),
            QStringLiteral("⚠️ The keyring is locked: keys entered here last only until the app quits."));
        QCOMPARE(settings->groqApiKey(), QStringLiteral("gsk"));
        fake->keychain->locked = false;
        QTest::keyClicks(v->apiKeysTab()->groqField(), QStringLiteral("_"));
        QTRY_VERIFY(!note->isVisible());
    }

    void keyLinksOpenTheVendorPages() {
        auto v = makeView();
        QStringList opened;
        for (LinkLabel* link : v->apiKeysTab()->findChildren<LinkLabel*>()) {
            emit link->linkActivated(QStringLiteral("link"));
            opened << fake->workspace->opened.last().toString() + QStringLiteral(" | ") + link->text();
        }
        QCOMPARE(opened.size(), 3);
        for (const QString& o : opened)
            QVERIFY2(o.startsWith(QLatin1String("https://")) && o.contains(QStringLiteral(" →")),
                     qPrintable(o));
        QVERIFY(opened[0].contains(QStringLiteral("Get free key at console.groq.com")));
        QVERIFY(opened[1].contains(QStringLiteral("Get key at console.anthropic.com")));
        QVERIFY(opened[2].contains(QStringLiteral("Get free key at brave.com/search/api")));
    }

    // --- General tab ---

    void general_showsTheDefaults() {
        fake->loginItem->enabled = true;
        auto v = makeView();
        GeneralTab* g = v->generalTab();
        QCOMPARE(shownText(g->picker(QStringLiteral("sttProvider"))),
                 QStringLiteral("☁️ Groq (fast, recommended)"));
        QCOMPARE(shownText(g->picker(QStringLiteral("language"))), QStringLiteral("Deutsch"));
        QCOMPARE(shownText(g->picker(QStringLiteral("polishProvider"))),
                 QStringLiteral("☁️ Anthropic Claude (recommended)"));
        QCOMPARE(shownText(g->picker(QStringLiteral("searchModel"))),
                 QStringLiteral("Claude Sonnet 4.6 (fast, recommended)"));
        QCOMPARE(shownText(g->picker(QStringLiteral("searchDepth"))),
                 QStringLiteral("📝 Balanced — concise answer"));
        QCOMPARE(shownText(g->picker(QStringLiteral("selectedMicDevice"))), QStringLiteral("System Default"));
        QCOMPARE(g->opacitySlider()->value(), 7);
        QCOMPARE(g->opacityCaption()->text(), QStringLiteral("Opacity: 70%"));
        QVERIFY(g->startAtLogin()->isChecked());
        QCOMPARE(g->hotkeyName()->text(), QStringLiteral("Control"));
        QCOMPARE(g->changeButton()->text(), QStringLiteral("Change"));
        QStringList mics;
        for (const PickerEntry& e : g->picker(QStringLiteral("selectedMicDevice"))->entries())
            mics << e.text + QLatin1Char('=') + e.tag;
        QCOMPARE(mics, (QStringList{"System Default=", "USB Mic=alsa_input.usb-1",
                                    "Built-in Audio=alsa_input.pci-2"}));
        QCOMPARE(g->picker(QStringLiteral("language"))->entries().size(), 10);
        // Showing the window wrote nothing.
        QVERIFY(!settings->contains(QStringLiteral("sttProvider")));
        QVERIFY(!settings->contains(QStringLiteral("cassetteOpacity")));
        QVERIFY(!fake->readLog().contains(QStringLiteral("Login item")));
    }

    void general_pickerChoiceStoresItsTag_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("stored");
        QTest::newRow("local whisper") << "sttProvider"
                                       << "💻 Local Whisper (offline)"
                                       << "local";
        QTest::newRow("groq") << "sttProvider"
                              << "☁️ Groq (fast, recommended)"
                              << "groq";
        QTest::newRow("auto-detect") << "language"
                                     << "Auto-Detect"
                                     << "auto";
        QTest::newRow("japanese") << "language"
                                  << "日本語"
                                  << "ja";
        QTest::newRow("ollama") << "polishProvider"
                                << "💻 Ollama (local)"
                                << "ollama";
        QTest::newRow("opus") << "searchModel"
                              << "Claude Opus 4.6 (best, slower)"
                              << "claude-opus-4-6";
        QTest::newRow("haiku") << "searchModel"
                               << "Claude Haiku 4.5 (fastest, cheapest)"
                               << "claude-haiku-4-5-20251001";
        QTest::newRow("minimal") << "searchDepth"
                                 << "🗿 Minimal — 1-2 sentences"
                                 << "minimal";
        QTest::newRow("detailed") << "searchDepth"
                                  << "📚 Detailed — comprehensive"
                                  << "detailed";
        QTest::newRow("usb mic") << "selectedMicDevice"
                                 << "USB Mic"
                                 << "alsa_input.usb-1";
        QTest::newRow("system default") << "selectedMicDevice"
                                        << "System Default"
                                        << "";
    }
    void general_pickerChoiceStoresItsTag() {
        QFETCH(QString, key);
        QFETCH(QString, entry);
        QFETCH(QString, stored);
        settings->setValue(key, QStringLiteral("something else"));
        auto v = makeView();
        QSignalSpy changes(settings.get(), &AppSettings::changed);
        PickerRow* picker = v->generalTab()->picker(key);
        choose(picker, entry);
        QCOMPARE(settings->value(key).toString(), stored);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().first().toString(), key);
        QVERIFY(picker->shownTag() == stored);
        QCOMPARE(fake->keychain->log, QStringList()); // nothing else is touched
    }

    void general_unmatchedStoredValueSelectsNothing_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("engine in capitals") << "sttProvider"
                                            << "Local";
        QTest::newRow("unknown language") << "language"
                                          << "xx";
        QTest::newRow("unplugged microphone") << "selectedMicDevice"
                                              << "alsa_input.gone";
        QTest::newRow("old model") << "searchModel"
                                   << "claude-2";
    }
    void general_unmatchedStoredValueSelectsNothing() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        settings->setValue(key, value);
        auto v = makeView();
        PickerRow* picker = v->generalTab()->picker(key);
        QVERIFY(!picker->shownTag());
        QCOMPARE(picker->comboBox()->currentIndex(), -1);
        v->setSelectedTab(QStringLiteral("modes"));
        v->setSelectedTab(QStringLiteral("general"));
        QCOMPARE(settings->value(key).toString(), value);
    }

    // A wheel turn over a picker or the slider is left to the page (a real one
    // goes on to the scroll area; the desktop journey scrolls that way).
    void general_wheelOverAControlIsLeftToThePage() {
        auto v = makeView();
        GeneralTab* g = v->generalTab();
        v->tabs()->setFocus(); // no control of the page has the focus
        for (QWidget* control : {static_cast<QWidget*>(g->picker(QStringLiteral("sttProvider"))->comboBox()),
                                 static_cast<QWidget*>(g->opacitySlider())}) {
            const QPoint at = control->rect().center();
            QWheelEvent turn(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(control, &turn);
            QVERIFY(!turn.isAccepted());
        }
        QVERIFY(!settings->contains(QStringLiteral("sttProvider")));
        QVERIFY(!settings->contains(QStringLiteral("cassetteOpacity")));
        QCOMPARE(g->opacitySlider()->value(), 7);
    }

    void general_opacitySliderStoresTenths() {
        auto v = makeView();
        QSlider* slider = v->generalTab()->opacitySlider();
        QLabel* caption = v->generalTab()->opacityCaption();
        slider->setFocus();
        // Walking down to the end and back up, step by step, as a user would.
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(settings->cassetteOpacity(), 0.1);
        QCOMPARE(caption->text(), QStringLiteral("Opacity: 10%"));
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(settings->cassetteOpacity(), 0.1);
        for (int step = 2; step <= 10; ++step) {
            QTest::keyClick(slider, Qt::Key_Right);
            QCOMPARE(settings->cassetteOpacity(), step / 10.0);
            QCOMPARE(caption->text(), QStringLiteral("Opacity: %1%").arg(step * 10));
        }
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(caption->text(), QStringLiteral("Opacity: 100%"));
        QCOMPARE(settings->cassetteOpacity(), 1.0);
    }

    void general_opacityCaption_data() {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("step");
        QTest::newRow("default") << 0.7 << "Opacity: 70%" << 7;
        QTest::newRow("truncated, not rounded") << 0.259 << "Opacity: 25%" << 3;
        QTest::newRow("below the slider") << 0.0 << "Opacity: 0%" << 1;
        QTest::newRow("NaN") << std::nan("") << "Opacity: —" << 10;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "Opacity: —" << 10;
        QTest::newRow("beyond int") << 1e300 << "Opacity: —" << 10;
    }
    void general_opacityCaption() {
        QFETCH(double, opacity);
        QFETCH(QString, caption);
        QFETCH(int, step);
        settings->setCassetteOpacity(opacity);
        auto v = makeView();
        QCOMPARE(v->generalTab()->opacityCaption()->text(), caption);
        QCOMPARE(v->generalTab()->opacitySlider()->value(), step);
        // Showing it corrects nothing.
        const double stored = settings->cassetteOpacity();
        QVERIFY(stored == opacity || (std::isnan(stored) && std::isnan(opacity)));
    }

    void general_loginToggleShowsTheRealState_data() {
        QTest::addColumn<bool>("startsEnabled");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("turn on") << false << "" << true << "Login item registered";
        QTest::newRow("turn off") << true << "" << false << "Login item unregistered";
        QTest::newRow("refused on") << false << "read-only autostart folder" << false
                                    << "Login item error: read-only autostart folder";
        QTest::newRow("refused off") << true << "read-only autostart folder" << true
                                     << "Login item error: read-only autostart folder";
    }
    void general_loginToggleShowsTheRealState() {
        QFETCH(bool, startsEnabled);
        QFETCH(QString, refusal);
        QFETCH(bool, shownAfter);
        QFETCH(QString, logLine);
        fake->loginItem->enabled = startsEnabled;
        fake->loginItem->failWith = refusal;
        auto v = makeView();
        QCheckBox* toggle = v->generalTab()->startAtLogin();
        QCOMPARE(toggle->isChecked(), startsEnabled);
        v->setSelectedTab(QStringLiteral("keys"));
        v->setSelectedTab(QStringLiteral("general"));
        QVERIFY(!fake->readLog().contains(QStringLiteral("Login item")));
        toggle->click();
        QCOMPARE(toggle->isChecked(), shownAfter);
        QCOMPARE(v->autoStartEnabled(), shownAfter);
        QCOMPARE(fake->loginItem->enabled, shownAfter);
        QCOMPARE(fake->logMessages().filter(QStringLiteral("Login item")), QStringList{logLine});
    }

    void general_permissionRows_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("mic");
        QTest::addColumn<QString>("accessibilityText");
        QTest::addColumn<QString>("micText");
        using S = Permissions::MicStatus;
        QTest::newRow("both granted") << true << int(S::Authorized) << "Accessibility ✅"
                                      << "Microphone ✅";
        QTest::newRow("no X11 input, mic refused") << false << int(S::Denied) << "Accessibility ❌"
                                                   << "Microphone ❌";
        QTest::newRow("mic not decided") << true << int(S::NotDetermined) << "Accessibility ✅"
                                         << "Microphone ❌";
    }
    void general_permissionRows() {
        QFETCH(bool, trusted);
        QFETCH(int, mic);
        QFETCH(QString, accessibilityText);
        QFETCH(QString, micText);
        fake->permissions->trusted = trusted;
        fake->permissions->mic = Permissions::MicStatus(mic);
        auto v = makeView();
        GeneralTab* g = v->generalTab();
        QCOMPARE(g->accessibilityLabel()->text(), accessibilityText);
        QCOMPARE(g->microphoneLabel()->text(), micText);
        QCOMPARE(g->accessibilityGrant()->isVisibleTo(g), !trusted);
        const bool micGranted = Permissions::MicStatus(mic) == Permissions::MicStatus::Authorized;
        QCOMPARE(g->microphoneGrant()->isVisibleTo(g), !micGranted);
        if (!trusted) g->accessibilityGrant()->click();
        if (!micGranted) g->microphoneGrant()->click();
        QList<Workspace::SettingsPane> expected;
        if (!trusted) expected << Workspace::SettingsPane::Accessibility;
        if (!micGranted) expected << Workspace::SettingsPane::Microphone;
        QCOMPARE(fake->workspace->panes, expected);
        QCOMPARE(fake->permissions->pendingAnswers.size(), 0); // Grant asks the system nothing
    }

    void microphoneList_leavesOutMonitorsAndKeepsTwins() {
        const QList<Device> all = {{"a", "Monitor of Built-in Audio"},
                                   {"b", "Webcam"},
                                   {"c", "Webcam"},
                                   {"d", "Virtual Source mic on Monitor of Null Output"}};
        QCOMPARE(AudioDeviceList::withoutMonitors(all), (QList<Device>{all[1], all[2], all[3]}));
        // Read once: a device plugged in later shows after a refresh only.
        systemDevices.append({QStringLiteral("usb-2"), QStringLiteral("Late Mic")});
        auto v = makeView();
        QCOMPARE(v->generalTab()->picker(QStringLiteral("selectedMicDevice"))->entries().size(), 3);
        devices->refresh();
        QCOMPARE(v->generalTab()->picker(QStringLiteral("selectedMicDevice"))->entries().size(), 4);
    }

    // --- Modes tab ---

    void modes_freshInstall() {
        auto v = makeView();
        ModesTab* m = v->modesTab();
        QStringList texts;
        for (QWidget* row : m->builtInSection()->rows())
            texts << rowText(row);
        QCOMPARE(texts.size(), 9);
        QCOMPARE(texts.first(), QStringLiteral("✏️ Raw"));
        QCOMPARE(texts.at(1), QStringLiteral("🧹 Clean"));
        QCOMPARE(m->markedIds(), QStringList{"clean"});
        const QList<QWidget*> custom = m->customSection()->rows();
        QCOMPARE(custom.size(), 2);
        QCOMPARE(qobject_cast<QLabel*>(custom.first())->text(), QStringLiteral("No custom scenarios yet"));
        QVERIFY(custom.last()->isAncestorOf(m->newScenarioButton()));
    }

    void modes_rowsSelectEditAndDelete() {
        modes->add(QStringLiteral("Tweet"), QStringLiteral("🐦"), QStringLiteral("Short."));
        modes->add(QStringLiteral("Memo"), QStringLiteral("⭐"), QStringLiteral("Formal."));
        const QString tweet = modes->customModes().at(0).id, memo = modes->customModes().at(1).id;
        auto v = makeView();
        v->setSelectedTab(QStringLiteral("modes"));
        ModesTab* m = v->modesTab();
        QCOMPARE(rowText(m->row(tweet)), QStringLiteral("⭐ Tweet")); // the row's own star, not the emoji

        // A click anywhere on a row selects it; selecting it again stores nothing (a setting is
        // written only when its value changes).
        QTest::mouseClick(m->row(QStringLiteral("coding")), Qt::LeftButton, {}, QPoint(200, 10));
        QCOMPARE(settings->activePolishMode(), QStringLiteral("coding"));
        QCOMPARE(m->markedIds(), QStringList{"coding"});
        QSignalSpy writes(settings.get(), &AppSettings::changed);
        QTest::mouseClick(m->row(QStringLiteral("coding")), Qt::LeftButton);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(settings->activePolishMode(), QStringLiteral("coding"));

        // The pencil opens the editor without selecting the row.
        m->row(tweet)->findChild<QToolButton*>(QStringLiteral("edit"))->click();
        QCOMPARE(v->editingPromptFor()->id, tweet);
        QVERIFY(qobject_cast<EditPromptView*>(v->presentedSheet()));
        QCOMPARE(settings->activePolishMode(), QStringLiteral("coding"));
        qobject_cast<EditPromptView*>(v->presentedSheet())->cancelButton()->click();
        QVERIFY(!v->editingPromptFor());
        QVERIFY(!v->presentedSheet());

        // Deleting the active mode leaves its id stored and no row marked.
        QTest::mouseClick(m->row(memo), Qt::LeftButton);
        QCOMPARE(settings->activePolishMode(), memo);
        m->row(memo)->findChild<QToolButton*>(QStringLiteral("delete"))->click();
        QCOMPARE(modes->customModes().size(), 1);
        QCOMPARE(settings->activePolishMode(), memo);
        QCOMPARE(m->markedIds(), QStringList());
        QVERIFY(!StoreFiles::read(modesFile()).contains(memo.toUtf8()));
        m->row(tweet)->findChild<QToolButton*>(QStringLiteral("delete"))->click();
        QCOMPARE(qobject_cast<QLabel*>(m->customSection()->rows().first())->text(),
                 QStringLiteral("No custom scenarios yet"));
        QVERIFY(m->newScenarioButton());
    }

    void newScenario_createEnabled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("no prompt") << "Memo"
                                   << "" << false;
        QTest::newRow("no name") << ""
                                 << "Be brief." << false;
        QTest::newRow("blank name") << "   "
                                    << "Be brief." << true;
        QTest::newRow("blank prompt") << "Memo"
                                      << " " << true;
        QTest::newRow("both") << "Memo"
                              << "Be brief." << true;
    }
    void newScenario_createEnabled() {
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(bool, enabled);
        auto v = makeView();
        NewScenarioSheet* sheet = openNewScenario(*v);
        QVERIFY(sheet);
        QVERIFY(!sheet->createButton()->isEnabled());
        QTest::keyClicks(sheet->nameField(), name);
        sheet->promptEditor()->setPlainText(prompt);
        QCOMPARE(sheet->createButton()->isEnabled(), enabled);
        // Return in the name field is the default action, only while enabled.
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QCOMPARE(modes->customModes().size(), enabled ? 1 : 0);
        QCOMPARE(v->showNewScenario(), !enabled);
    }

    void newScenario_createsTheActiveModeWithItsId_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("idPattern");
        QTest::newRow("three blanks") << "   "
                                      << "^____\\d{4}$";
        QTest::newRow("LinkedIn Post") << "LinkedIn Post"
                                       << "^linkedin_post_[1-9]\\d{3}$";
    }
    void newScenario_createsTheActiveModeWithItsId() {
        QFETCH(QString, name);
        QFETCH(QString, idPattern);
        auto v = makeView();
        create(*v, name, QStringLiteral("Rewrite as a LinkedIn post.\nUnder 200 words."));
        QCOMPARE(modes->customModes().size(), 1);
        const PolishMode mode = modes->customModes().first();
        QVERIFY2(QRegularExpression(idPattern).match(mode.id).hasMatch(), qPrintable(mode.id));
        QCOMPARE(mode.label, name);
        QCOMPARE(mode.emoji, QStringLiteral("⭐"));
        QVERIFY(mode.prompt == QStringLiteral("Rewrite as a LinkedIn post.\nUnder 200 words."));
        QCOMPARE(settings->activePolishMode(), mode.id);
        QVERIFY(!v->showNewScenario());
        QVERIFY(!v->presentedSheet());
        QCOMPARE(v->modesTab()->markedIds(), QStringList{mode.id});
        QCOMPARE(v->modesTab()->customSection()->rows().first(), v->modesTab()->row(mode.id));
        // The sheet opens empty after a Create.
        NewScenarioSheet* sheet = openNewScenario(*v);
        QCOMPARE(sheet->nameField()->text(), QString());
        QCOMPARE(sheet->promptEditor()->toPlainText(), QString());
        sheet->cancelButton()->click();
        v->modesTab()->row(mode.id)->findChild<QToolButton*>(QStringLiteral("edit"))->click();
        QVERIFY(visibleChild(v->presentedSheet(), QStringLiteral("Edit: ") + name));
    }

    void newScenario_drawsTheIdAgainUntilUnique() {
        QList<int> draws = {1234, 1234, 1234, 5678};
        modes->drawIdNumber = [&draws] { return draws.takeFirst(); };
        auto v = makeView();
        create(*v, QStringLiteral("Memo"), QStringLiteral("One."));
        create(*v, QStringLiteral("Memo"), QStringLiteral("Two."));
        QCOMPARE(draws, QList<int>());
        QCOMPARE(modes->customModes().at(0).id, QStringLiteral("memo_1234"));
        QCOMPARE(modes->customModes().at(1).id, QStringLiteral("memo_5678"));
        QCOMPARE(settings->activePolishMode(), QStringLiteral("memo_5678"));
        // Deleting one leaves the other.
        v->modesTab()
            ->row(QStringLiteral("memo_1234"))
            ->findChild<QToolButton*>(QStringLiteral("delete"))
            ->click();
        QCOMPARE(modes->customModes().size(), 1);
        QVERIFY(modes->customModes().first().prompt == QStringLiteral("Two."));
    }

    void newScenario_cancelKeepsTheTexts() {
        auto v = makeView();
        NewScenarioSheet* sheet = openNewScenario(*v);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Memo"));
        QTest::keyClicks(sheet->promptEditor(), QStringLiteral("Be"));
        QTest::keyClick(sheet->promptEditor(), Qt::Key_Escape);
        QVERIFY(!v->showNewScenario());
        QVERIFY(!v->presentedSheet());
        QVERIFY(v->tabs()->isEnabled());
        QCOMPARE(modes->customModes().size(), 0);
        sheet = openNewScenario(*v);
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("Memo"));
        QCOMPARE(sheet->promptEditor()->toPlainText(), QStringLiteral("Be"));
        QVERIFY(!v->tabs()->isEnabled()); // the window beneath takes no input
    }

    void promptEditor_savesAndCancels() {
        modes->add(QStringLiteral("Memo"), QStringLiteral("⭐"), QStringLiteral("Formal."));
        const QString id = modes->customModes().first().id;
        auto v = makeView();
        auto edit = [&]() -> EditPromptView* {
            v->modesTab()->row(id)->findChild<QToolButton*>(QStringLiteral("edit"))->click();
            return qobject_cast<EditPromptView*>(v->presentedSheet());
        };
        EditPromptView* editor = edit();
        QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("Formal."));
        editor->editor()->setPlainText(QStringLiteral("Abandoned"));
        QTest::keyClick(editor->editor(), Qt::Key_Escape);
        QVERIFY(modes->customModes().first().prompt == QStringLiteral("Formal."));
        editor = edit();
        QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("Formal."));
        editor->editor()->clear();
        editor->saveButton()->click();
        QVERIFY(!v->presentedSheet());
        QVERIFY(modes->customModes().first().prompt == QString());
        QVERIFY(StoreFiles::read(modesFile()).contains("\"prompt\":\"\""));
        // A mode stored without a prompt opens an empty editor.
        PolishMode noPrompt = modes->customModes().first();
        noPrompt.prompt.reset();
        v->setEditingPromptFor(noPrompt);
        QCOMPARE(qobject_cast<EditPromptView*>(v->presentedSheet())->editor()->toPlainText(), QString());
    }

    // --- long names, rows after a sheet, local setup ---

    void longNamesElideAndEveryControlStaysReachable() {
        const QString micName =
            QStringLiteral("USB_Microphone_With_A_Rather_Long_Product_Name_Model_XYZ-2000");
        systemDevices.append({QStringLiteral("alsa_input.usb-long"), micName});
        devices->refresh();
        settings->setSelectedMicDevice(QStringLiteral("alsa_input.usb-long"));
        fake->permissions->trusted = false;
        fake->permissions->mic = Permissions::MicStatus::Denied;
        const QString modeName =
            QStringLiteral("A custom scenario whose name goes on and on, far longer than "
                           "any row of this window can hold.");
        QCOMPARE(modeName.size(), 93);
        modes->add(modeName, QStringLiteral("⭐"), QStringLiteral("Rewrite."));
        modes->add(QStringLiteral("Memo"), QStringLiteral("⭐"), QStringLiteral("Formal."));
        const QString longId = modes->customModes().at(0).id;
        settings->setActivePolishMode(longId);
        auto v = makeView();
        GeneralTab* g = v->generalTab();
        settle(v.get());
        const QColor bg = v->palette().color(QPalette::Window);
        WidgetGrabs::save(g->findChild<FormPage*>()->content(), QStringLiteral("settings-general-long-names"),
                          bg);

        for (const char* key :
             {"sttProvider", "language", "polishProvider", "searchModel", "searchDepth", "selectedMicDevice"})
            QVERIFY2(withinPageWidth(g->picker(QString::fromLatin1(key))->comboBox()), key);
        for (QWidget* w :
             {static_cast<QWidget*>(g->changeButton()), static_cast<QWidget*>(g->accessibilityGrant()),
              static_cast<QWidget*>(g->microphoneGrant())})
            QVERIFY2(withinPageWidth(w), qPrintable(qobject_cast<QPushButton*>(w)->text()));
        QComboBox* mic = g->picker(QStringLiteral("selectedMicDevice"))->comboBox();
        QVERIFY(mic->currentText().endsWith(QStringLiteral("…")));
        QCOMPARE(mic->toolTip(), micName);

        v->setSelectedTab(QStringLiteral("modes"));
        settle(v.get());
        WidgetGrabs::save(v->modesTab()->findChild<FormPage*>()->content(),
                          QStringLiteral("settings-modes-long-name"), bg);
        ModesTab* m = v->modesTab();
        for (const PolishMode& mode : modes->customModes()) {
            QWidget* row = m->row(mode.id);
            QVERIFY(withinPageWidth(row->findChild<QToolButton*>(QStringLiteral("edit"))));
            QVERIFY(withinPageWidth(row->findChild<QToolButton*>(QStringLiteral("delete"))));
        }
        QLabel* mark = m->row(longId)->findChild<QLabel*>(QStringLiteral("mark"));
        QVERIFY(mark && withinPageWidth(mark));
        QCOMPARE(m->row(longId)->findChild<QLabel*>(QStringLiteral("text"))->toolTip(),
                 QStringLiteral("⭐ ") + modeName);
        QCOMPARE(m->row(modes->customModes().at(1).id)->findChild<QLabel*>(QStringLiteral("text"))->toolTip(),
                 QString()); // a short name is whole

        // The prompt editor keeps its width and its buttons.
        m->row(longId)->findChild<QToolButton*>(QStringLiteral("edit"))->click();
        auto* editor = qobject_cast<EditPromptView*>(v->presentedSheet());
        QVERIFY(editor);
        settle(v.get());
        WidgetGrabs::save(v.get(), QStringLiteral("settings-edit-prompt-long-name"), bg);
        QCOMPARE(editor->width(), 450);
        for (QPushButton* b : {editor->cancelButton(), editor->saveButton()}) {
            const QRect r(b->mapTo(editor, QPoint(0, 0)), b->size());
            QVERIFY2(r.left() >= 0 && r.right() < editor->width(), qPrintable(b->text()));
        }
    }

    void rowsLookEnabledAfterASheetChangedThem_data() {
        QTest::addColumn<bool>("create"); // the New Scenario sheet's Create, else the prompt editor's Save
        QTest::newRow("Create") << true;
        QTest::newRow("Save") << false;
    }
    void rowsLookEnabledAfterASheetChangedThem() {
        QFETCH(bool, create);
        modes->add(QStringLiteral("Memo"), QStringLiteral("⭐"), QStringLiteral("Formal."));
        auto v = makeView();
        v->setSelectedTab(QStringLiteral("modes"));
        ModesTab* m = v->modesTab();
        if (create) {
            this->create(*v, QStringLiteral("Notes"), QStringLiteral("Short."));
        } else {
            m->row(modes->customModes().first().id)->findChild<QToolButton*>(QStringLiteral("edit"))->click();
            auto* editor = qobject_cast<EditPromptView*>(v->presentedSheet());
            QVERIFY(editor);
            editor->editor()->setPlainText(QStringLiteral("Very formal."));
            editor->saveButton()->click();
        }
        QVERIFY(!v->presentedSheet());
        settle(v.get());
        WidgetGrabs::save(v.get(), QStringLiteral("settings-modes-after-") + (create ? "create" : "save"),
                          v->palette().color(QPalette::Window));
        QVERIFY(m->isEnabled());
        const QColor enabledText = v->palette().color(QPalette::Active, QPalette::WindowText);
        int rows = 0;
        for (FormSection* section : {m->builtInSection(), m->customSection()})
            for (QWidget* row : section->rows())
                if (QLabel* label = row->findChild<QLabel*>(QStringLiteral("text"))) {
                    QVERIFY(label->isEnabled());
                    QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), enabledText);
                    ++rows;
                }
        QCOMPARE(rows, 9 + modes->customModes().size());
    }

    void localEngineNotInstalledIsOfferedItsInstall_data() {
        QTest::addColumn<QString>("stt");
        QTest::addColumn<QString>("polish");
        QTest::addColumn<QString>("speech"); // the environment in place: none, whole, half-made
        QTest::addColumn<bool>("offered");
        QTest::newRow("cloud engines") << "groq"
                                       << "anthropic"
                                       << "none" << false;
        QTest::newRow("local speech missing") << "local"
                                              << "anthropic"
                                              << "none" << true;
        QTest::newRow("local speech installed") << "local"
                                                << "anthropic"
                                                << "whole" << false;
        // Its interpreter is there, but the engine does not import.
        QTest::newRow("local speech half-made by an earlier version") << "local"
                                                                      << "anthropic"
                                                                      << "half-made" << true;
        QTest::newRow("Ollama missing") << "groq"
                                        << "ollama"
                                        << "none" << true;
    }
    void localEngineNotInstalledIsOfferedItsInstall() {
        QFETCH(QString, stt);
        QFETCH(QString, polish);
        QFETCH(QString, speech);
        QFETCH(bool, offered);
        LocalSetupService setup;
        setup.ollamaCandidates = {fake->locations->root() + "/no/ollama"};
        if (speech != "none")
            QVERIFY(FakePython(fake->locations->root()).writeEnvironment(setup.venvDir(), speech == "whole"));
        settings->setSttProvider(stt);
        settings->setPolishProvider(polish);
        QSignalSpy checked(&setup, &LocalSetupService::installChecked);
        auto v = makeView(setup);
        QWidget* g = v->generalTab();
        // An environment in place is probed once, in the background.
        if (speech != "none") QVERIFY(checked.wait());
        QCOMPARE(bool(visibleButton(g, QStringLiteral("Install Now"))), offered);
        QCOMPARE(bool(visibleChild(g, QStringLiteral("A local engine you chose is not installed yet."))),
                 offered);
        if (offered) {
            QVERIFY(visibleChild(g, QStringLiteral("Python environment")));
            QVERIFY(withinPageWidth(visibleButton(g, QStringLiteral("Install Now"))));
        }
        // Choosing the cloud engines takes the offer away.
        settings->setSttProvider(QStringLiteral("groq"));
        settings->setPolishProvider(QStringLiteral("anthropic"));
        QVERIFY(!visibleButton(g, QStringLiteral("Install Now")));
        QCOMPARE(checked.size(), speech == "none" ? 0 : 1);
    }

    // An offline install makes the interpreter and never gets the packages.
    // Its failure keeps Retry, also in a window opened afterwards, and the
    // next install that goes through puts a working engine in place, also
    // over an environment an earlier version left half-made.
    void aFailedLocalInstallKeepsItsRetry_data() {
        QTest::addColumn<bool>("halfMade");
        QTest::newRow("nothing there before") << false;
        QTest::newRow("half-made by an earlier version") << true;
    }
    void aFailedLocalInstallKeepsItsRetry() {
        QFETCH(bool, halfMade);
        const QString root = fake->locations->root();
        FakePython python(root);
        const QStringList pythons =
            std::exchange(Endpoints::get().pythonCandidates, {python.write({.online = false})});
        auto restore = qScopeGuard([pythons] { Endpoints::get().pythonCandidates = pythons; });
        LocalSetupService setup;
        if (halfMade) QVERIFY(python.writeEnvironment(setup.venvDir(), false));
        settings->setSttProvider(QStringLiteral("local"));
        const QString notInstalled = QStringLiteral("A local engine you chose is not installed yet.");

        auto v = makeView(setup);
        QWidget* g = v->generalTab();
        QTRY_VERIFY(visibleButton(g, QStringLiteral("Install Now")));
        visibleButton(g, QStringLiteral("Install Now"))->click();
        QTRY_VERIFY(visibleChild(g, QStringLiteral("Installation issue")));
        QVERIFY(visibleChild(g, QStringLiteral("Failed to install speech recognition packages")));
        QVERIFY(visibleButton(g, QStringLiteral("Retry")));
        QCOMPARE(QFileInfo::exists(setup.venvPythonPath()), halfMade); // nothing new was put in place

        // Reopened: still not installed, and Retry is there.
        v = makeView(setup);
        g = v->generalTab();
        QVERIFY(visibleChild(g, notInstalled));
        QVERIFY(visibleButton(g, QStringLiteral("Retry")));
        QVERIFY(visibleChild(g, QStringLiteral("Failed to install speech recognition packages")));

        python.write({}); // online again
        visibleButton(g, QStringLiteral("Retry"))->click();
        QTRY_VERIFY(visibleChild(g, QStringLiteral("Local mode installed!")));
        QVERIFY(!visibleChild(g, notInstalled));
        QVERIFY(QFileInfo::exists(setup.venvDir() + QStringLiteral("/engine")));
        QCOMPARE(runTask(setup.isWhisperInstalled()).value, true);

        // Reopened after success: nothing to offer.
        v = makeView(setup);
        g = v->generalTab();
        QVERIFY(!visibleChild(g, notInstalled));
        QVERIFY(!g->findChild<QWidget*>(QStringLiteral("localInstall"))->isVisibleTo(g));
    }

    // The shared installer itself: no Python here, so a run fails at once.
    void settingsInstallShowsTheFailureAndRetries() {
        const QStringList pythons = std::exchange(Endpoints::get().pythonCandidates,
                                                  {fake->locations->root() + QStringLiteral("/no/python3")});
        auto restore = qScopeGuard([pythons] { Endpoints::get().pythonCandidates = pythons; });
        settings->setSttProvider(QStringLiteral("local"));
        auto v = makeView();
        QWidget* g = v->generalTab();
        QPushButton* install = visibleButton(g, QStringLiteral("Install Now"));
        QVERIFY(install);
        install->click();
        QTRY_VERIFY(visibleChild(g, QStringLiteral("Installation issue")));
        QVERIFY(visibleChild(g, SetupError::pythonNotFound().errorDescription()));
        settle(v.get());
        WidgetGrabs::save(g->findChild<FormPage*>()->content(),
                          QStringLiteral("settings-general-local-setup-error"),
                          v->palette().color(QPalette::Window));
        QPushButton* retry = visibleButton(g, QStringLiteral("Retry"));
        QVERIFY(retry);
        QSignalSpy states(&LocalSetupService::shared(), &LocalSetupService::stateChanged);
        retry->click();
        QTRY_VERIFY(visibleButton(g, QStringLiteral("Retry")));
        QVERIFY(states.size() >= 2); // it ran again
        visibleButton(g, QStringLiteral("Switch to cloud mode"))->click();
        QCOMPARE(settings->sttProvider(), QStringLiteral("groq"));
        QCOMPARE(settings->polishProvider(), QStringLiteral("anthropic"));
        QVERIFY(!v->generalTab()->findChild<QWidget*>(QStringLiteral("localInstall"))->isVisibleTo(g));
    }

    // --- pictures ---

    void grabs() {
        fake->permissions->trusted = false;
        modes->add(QStringLiteral("LinkedIn Post"), QStringLiteral("⭐"),
                   QStringLiteral("Rewrite as a LinkedIn post."));
        settings->setActivePolishMode(modes->customModes().first().id);
        auto v = makeView();
        const QColor bg = v->palette().color(QPalette::Window);
        QVERIFY(QFileInfo(WidgetGrabs::save(v.get(), QStringLiteral("settings-general"), bg)).size() > 0);
        WidgetGrabs::save(v->generalTab()->findChild<FormPage*>()->content(),
                          QStringLiteral("settings-general-whole"), bg);
        fake->keychain->available = false;
        v->setSelectedTab(QStringLiteral("keys"));
        QTest::keyClicks(v->apiKeysTab()->groqField(), QStringLiteral("gsk_"));
        QTRY_VERIFY(v->apiKeysTab()->sessionOnlyNote()->isVisible());
        WidgetGrabs::save(v.get(), QStringLiteral("settings-keys"), bg);
        v->setSelectedTab(QStringLiteral("modes"));
        WidgetGrabs::save(v.get(), QStringLiteral("settings-modes"), bg);
        WidgetGrabs::save(v->modesTab()->findChild<FormPage*>()->content(),
                          QStringLiteral("settings-modes-whole"), bg);
        v->setSelectedTab(QStringLiteral("about"));
        WidgetGrabs::save(v.get(), QStringLiteral("settings-about"), bg);
        NewScenarioSheet* sheet = openNewScenario(*v);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Meeting Notes"));
        sheet->promptEditor()->setPlainText(
            QStringLiteral("Turn this into meeting notes with action items."));
        WidgetGrabs::save(v.get(), QStringLiteral("settings-new-scenario"), bg);
        sheet->cancelButton()->click();
        v->modesTab()
            ->row(modes->customModes().first().id)
            ->findChild<QToolButton*>(QStringLiteral("edit"))
            ->click();
        WidgetGrabs::save(v.get(), QStringLiteral("settings-edit-prompt"), bg);
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
