#include "FakePlatform.h"
#include "FakePython.h"
#include "WidgetGrabs.h"
#include "app/AppWiring.h"
#include "base/Log.h"
#include "core/AppSettings.h"
#include "core/PolishMode.h"
#include "localsetup/LocalSetupService.h"
#include "onboarding/OnboardingView.h"
#include "platform/Endpoints.h"
#include "platform/Platform.h"
#include "ui/LinkLabel.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

using MicStatus = Permissions::MicStatus;
Q_DECLARE_METATYPE(MicStatus)

namespace {

// Counts the trust checks; trust comes with the check numbered trustAt (never when 0).
class CountingPermissions : public FakePermissions {
  public:
    bool accessibilityTrusted() const override {
        ++checks;
        return trusted || (trustAt > 0 && checks >= trustAt);
    }
    mutable int checks = 0;
    int trustAt = 0;
};

// The installer as the wizard sees it: a state it can publish and the runs asked of it.
class FakeInstaller : public QObject {
    Q_OBJECT
  public:
    SetupState state = SetupState::idle();
    QList<QPair<bool, bool>> runs; // (needsSTT, needsPolish)
    void publish(const SetupState& s) {
        state = s;
        emit changed();
    }
    OnboardingView::Installer seam() {
        OnboardingView::Installer i;
        i.state = [this] { return state; };
        i.setupLocalMode = [this](bool stt, bool polish) { runs.append({stt, polish}); };
        i.observe = [this](QObject* context, std::function<void()> onChange) {
            return connect(this, &FakeInstaller::changed, context, [onChange] { onChange(); });
        };
        return i;
    }
  signals:
    void changed();
};

QList<QWidget*> visibleIn(QWidget* root) {
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root->window())) out << w;
    return out;
}

QPushButton* button(OnboardingView& v, const QString& label) {
    for (QWidget* w : visibleIn(v.stepView()))
        if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == label) return b;
    return nullptr;
}

QStringList buttonLabels(OnboardingView& v) {
    QStringList out;
    for (QWidget* w : visibleIn(v.stepView()))
        if (auto* b = qobject_cast<QPushButton*>(w)) out << b->text();
    return out;
}

QStringList labelTexts(QWidget* root) {
    QStringList out;
    for (QWidget* w : visibleIn(root))
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) out << l->text();
    return out;
}

bool shows(OnboardingView& v, const QString& text) {
    return labelTexts(v.stepView()).contains(text);
}

// The one on show, when a replaced one is still on its way out.
template <class T> T* named(OnboardingView& v, const QString& name) {
    const QList<T*> all = v.stepView()->findChildren<T*>(name);
    for (T* w : all)
        if (w->isVisibleTo(&v)) return w;
    return all.value(0);
}

void click(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Saves a picture once the pending layout work is done.
void grab(QWidget* w, const QString& name) {
    QTest::qWait(1);
    WidgetGrabs::save(w, name);
}

int runningPolls(OnboardingView& v) {
    int n = 0;
    for (QTimer* t : v.findChildren<QTimer*>(QStringLiteral("accessibilityPoll")))
        n += t->isActive();
    return n;
}

} // namespace

class TestOnboardingView : public QObject {
    Q_OBJECT
    // Made before the settings, so that they are read from its private folder
    // and not from the real home's, which another run may be writing.
    std::unique_ptr<FakePlatform> fake = std::make_unique<FakePlatform>();
    std::shared_ptr<CountingPermissions> permissions;
    FakeInstaller installer;
    AppSettings& settings = AppSettings::shared();

    std::unique_ptr<OnboardingView> makeView() {
        auto v = std::make_unique<OnboardingView>(settings, installer.seam());
        v->setPollInterval(std::chrono::milliseconds(0));
        v->show();
        return v;
    }
    // Continue (or the step's own forward button) until `step` is on show.
    void walkTo(OnboardingView& v, int step) {
        while (v.step() < step) {
            const int before = v.step();
            // Step 4 with nothing to install has no button: it moves on by itself.
            if (QPushButton* next =
                    button(v, before == 0 ? QStringLiteral("Let's set up") : QStringLiteral("Continue")))
                click(next);
            QTRY_VERIFY2(v.step() > before, qPrintable(QStringLiteral("stuck on step %1").arg(before)));
        }
        QCOMPARE(v.step(), step);
    }
    QString settingsFileText() const {
        QSettings s(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
        QFile f(s.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

  private slots:
    void initTestCase() {
        Q_INIT_RESOURCE(resources);
        OnboardingView::setAnimationsEnabled(false);
    }
    void cleanupTestCase() { fake.reset(); }

    void init() {
        permissions = std::make_shared<CountingPermissions>();
        permissions->mic = MicStatus::NotDetermined;
        permissions->trusted = false;
        Platform::install<Permissions>(permissions);
        installer.state = SetupState::idle();
        installer.runs.clear();
        fake->workspace->opened.clear();
        settings.setSttProvider(QStringLiteral("groq"));
        settings.setPolishProvider(QStringLiteral("anthropic"));
        settings.setLanguage(QStringLiteral("de"));
        settings.setActivePolishMode(QStringLiteral("clean"));
        settings.setHasCompletedOnboarding(false);
        settings.setGroqApiKey(QString());
        settings.setAnthropicApiKey(QString());
    }

    // --- the frame -----------------------------------------------------------

    void continuePassesEveryStepWithNothingGrantedOrTyped() {
        auto v = makeView();
        QSignalSpy changes(v.get(), &OnboardingView::stepChanged);
        walkTo(*v, 8);
        QStringList steps;
        for (const auto& args : changes)
            steps << QString::number(args.at(0).toInt());
        // Step 4 has nothing to do with two cloud engines: it moves on once, by itself.
        QCOMPARE(steps, QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
        QCOMPARE(settings.groqApiKey(), QString());
        QVERIFY(!v->micGranted());
        QVERIFY(!v->accessibilityGranted());
        QVERIFY(!settings.hasCompletedOnboarding());
        QCOMPARE(buttonLabels(*v), QStringList({"Start Using Brindlewave"}));
    }

    void progressBarCoversStepPlusOneNinths() {
        auto v = makeView();
        for (int step = 0; step <= 8; step += (step == 3 ? 2 : 1)) {
            walkTo(*v, step);
            const double fraction = double(step + 1) / OnboardingView::totalSteps;
            QCOMPARE(v->progress(), fraction);
            const QImage image = WidgetGrabs::render(v.get(), Qt::white);
            const int edge = int(OnboardingView::viewSize * fraction);
            const QColor bar = image.pixelColor(edge - 3, 1);
            QVERIFY2(bar.blue() > 200 && bar.red() < 60, qPrintable(bar.name()));
            if (step < 8) {
                const QColor track = image.pixelColor(edge + 3, 1);
                QVERIFY2(track.red() > 200, qPrintable(track.name()));
            }
        }
    }

    void aNewStepSlidesInFromTheTrailingEdge() {
        OnboardingView::setAnimationsEnabled(true);
        auto restore = qScopeGuard([] { OnboardingView::setAnimationsEnabled(false); });
        auto v = makeView();
        QPointer<QWidget> welcome = v->stepView();
        // A row of the big symbol's own blue, 8 px right of the middle, wherever
        // the fonts of the texts put the symbol.
        QLabel* symbol = nullptr;
        for (QLabel* l : welcome->findChildren<QLabel*>())
            if (!l->pixmap().isNull() && (!symbol || l->pixmap().height() > symbol->pixmap().height()))
                symbol = l;
        QVERIFY(symbol);
        const QRect area(symbol->mapTo(v.get(), QPoint(0, 0)), symbol->size());
        const QImage before = WidgetGrabs::render(v.get(), Qt::white);
        const int middle = OnboardingView::viewSize / 2 + 8;
        int symbolY = -1;
        for (int y = area.top(); y <= area.bottom() && symbolY < 0; ++y) {
            const QColor c = before.pixelColor(middle, y);
            if (c.blue() - c.red() > 200) symbolY = y;
        }
        QVERIFY2(symbolY >= 0,
                 qPrintable(QStringLiteral("no blue in %1..%2").arg(area.top()).arg(area.bottom())));
        click(button(*v, QStringLiteral("Let's set up")));
        QCOMPARE(v->step(), 1);
        auto* transition = v->findChild<QVariantAnimation*>(QStringLiteral("stepTransition"));
        QVERIFY(transition);
        QCOMPARE(transition->state(), QAbstractAnimation::Running);
        QCOMPARE(transition->duration(), 300);
        QCOMPARE(transition->easingCurve().type(), QEasingCurve::InOutQuad);
        QVERIFY(!v->stepView()->isVisible()); // takes input once in place

        // Half-way the welcome step's big symbol has moved out to the leading edge.
        transition->pause();
        transition->setCurrentTime(150);
        const QImage half = WidgetGrabs::render(v.get(), Qt::white);
        const QColor leading = half.pixelColor(8, symbolY),
                     trailing = half.pixelColor(OnboardingView::viewSize - 8, symbolY);
        QVERIFY2(leading.blue() - leading.red() > 80, qPrintable(leading.name()));
        QVERIFY2(trailing.blue() - trailing.red() < 20, qPrintable(trailing.name()));
        transition->resume();
        QTRY_VERIFY_WITH_TIMEOUT(v->stepView()->isVisible(), 2000);
        QTRY_VERIFY(!welcome);

        // The other step changes take the default movement.
        walkTo(*v, 2);
        QTRY_VERIFY_WITH_TIMEOUT(v->stepView()->isVisible(), 2000);
        click(button(*v, QStringLiteral("Use local instead")));
        QCOMPARE(transition->duration(), 350);
        QTRY_VERIFY_WITH_TIMEOUT(v->stepView()->isVisible(), 2000);
    }

    void finishStoresCompletionThenAsksToBeClosed() {
        auto v = makeView();
        walkTo(*v, 8);
        QList<bool> storedAtDismiss;
        connect(v.get(), &OnboardingView::dismissRequested, this,
                [&] { storedAtDismiss << settings.hasCompletedOnboarding(); });
        click(button(*v, QStringLiteral("Start Using Brindlewave")));
        QCOMPARE(storedAtDismiss, QList<bool>({true}));
        QCOMPARE(v->step(), 8);
    }

    void panelClosesOnFinishAndAnEarlyCloseStartsOverNextTime() {
        QWidget* panel = AppWiring::showOnboardingPanel();
        auto* wizard = panel->findChild<OnboardingView*>();
        QVERIFY(wizard);
        wizard->setPollInterval(std::chrono::milliseconds(0));
        walkTo(*wizard, 2);
        click(wizard->stepView()->findChild<QWidget*>(QStringLiteral("providerCard:local")));
        walkTo(*wizard, 4);
        QVERIFY(shows(*wizard, QStringLiteral("Installing Local Mode")));
        // Closed half-way: nothing is complete, the choice made stays.
        panel->close();
        QVERIFY(!settings.hasCompletedOnboarding());
        QCOMPARE(settings.sttProvider(), QStringLiteral("local"));
        delete panel;

        // The next launch's panel starts at step 0 and shows the stored choice.
        panel = AppWiring::showOnboardingPanel();
        wizard = panel->findChild<OnboardingView*>();
        QCOMPARE(wizard->step(), 0);
        walkTo(*wizard, 2);
        QVERIFY(wizard->stepView()
                    ->findChild<QWidget*>(QStringLiteral("providerCard:local"))
                    ->property("selected")
                    .toBool());
        settings.setSttProvider(QStringLiteral("groq"));
        walkTo(*wizard, 8);
        click(button(*wizard, QStringLiteral("Start Using Brindlewave")));
        QVERIFY(settings.hasCompletedOnboarding());
        QVERIFY(!panel->isVisible());
        delete panel;
    }

    // --- welcome and permissions -----------------------------------------------

    void welcomeShowsItsThreeRows() {
        auto v = makeView();
        const QStringList texts = labelTexts(v->stepView());
        for (const char* t :
             {"Brindlewave", "Your voice — polished and pasted.", "Hold a key, speak, release",
              "AI cleans up your text instantly", "Auto-pasted wherever your cursor is"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QCOMPARE(buttonLabels(*v), QStringList({"Let's set up"}));
    }

    void microphoneCard_data() {
        QTest::addColumn<MicStatus>("status");
        QTest::addColumn<bool>("asks");   // the system's dialog comes up
        QTest::addColumn<bool>("answer"); // the user's answer to it
        QTest::addColumn<bool>("granted");
        QTest::newRow("first run, allowed") << MicStatus::NotDetermined << true << true << true;
        QTest::newRow("first run, refused") << MicStatus::NotDetermined << true << false << false;
        QTest::newRow("refused before") << MicStatus::Denied << false << false << false;
        QTest::newRow("restricted") << MicStatus::Restricted << false << false << false;
    }
    void microphoneCard() {
        QFETCH(MicStatus, status);
        QFETCH(bool, asks);
        QFETCH(bool, answer);
        QFETCH(bool, granted);
        permissions->mic = status;
        auto v = makeView();
        walkTo(*v, 1);
        QWidget* grant = button(*v, QStringLiteral("Grant"));
        QVERIFY(grant);
        QCOMPARE(buttonLabels(*v).count(QStringLiteral("Grant")), 2);
        click(grant);
        QCOMPARE(permissions->pendingAnswers.size(), asks ? 1 : 0);
        if (asks) {
            const auto reply = permissions->pendingAnswers.takeFirst();
            reply(answer);
        }
        QTRY_COMPARE(v->micGranted(), granted);
        QCOMPARE(buttonLabels(*v).count(QStringLiteral("Grant")), granted ? 1 : 2);
    }

    void bothGrantedAtCreationShowBothCardsGreen() {
        permissions->mic = MicStatus::Authorized;
        permissions->trusted = true;
        auto v = makeView();
        walkTo(*v, 1);
        QCOMPARE(buttonLabels(*v), QStringList({"Continue"}));
        int green = 0;
        for (QWidget* w : visibleIn(v->stepView()))
            green += w->property("granted").toBool();
        QCOMPARE(green, 2);
        grab(v.get(), QStringLiteral("onboarding-1-permissions-granted"));
    }

    void accessibilityPoll_data() {
        QTest::addColumn<int>("trustAt"); // trust is there from this tick on (0: never)
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("ticks");
        QTest::newRow("never trusted: gives up") << 0 << false << OnboardingView::pollTickLimit;
        QTest::newRow("trusted at the 10th tick") << 10 << true << 10;
        QTest::newRow("trusted at the last tick")
            << OnboardingView::pollTickLimit << true << OnboardingView::pollTickLimit;
        QTest::newRow("trusted one tick too late")
            << OnboardingView::pollTickLimit + 1 << false << OnboardingView::pollTickLimit;
    }
    void accessibilityPoll() {
        QFETCH(int, trustAt);
        QFETCH(bool, granted);
        QFETCH(int, ticks);
        auto v = makeView();
        walkTo(*v, 1);
        permissions->checks = 0;
        // The press asks once (there is no prompt here), then each tick asks again.
        if (trustAt) permissions->trustAt = trustAt + 1;
        QList<QWidget*> grants;
        for (QWidget* w : visibleIn(v->stepView()))
            if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == QStringLiteral("Grant"))
                grants << b;
        QCOMPARE(grants.size(), 2);
        QWidget* grant = grants.last(); // the accessibility card is the second
        click(grant);
        QCOMPARE(runningPolls(*v), 1);
        QTRY_COMPARE(runningPolls(*v), 0);
        QCOMPARE(permissions->checks, 1 + ticks);
        QCOMPARE(v->accessibilityGranted(), granted);
        QTest::qWait(5);
        QCOMPARE(permissions->checks, 1 + ticks); // stopped for good
        if (granted) return;

        // Trust given after the poll gave up shows only after a further press, at its first tick.
        permissions->trusted = true;
        QTest::qWait(5);
        QVERIFY(!v->accessibilityGranted());
        click(grant);
        QTRY_VERIFY(v->accessibilityGranted());
        QCOMPARE(buttonLabels(*v).count(QStringLiteral("Grant")), 1);
    }

    void pollsStopWhenTheStepIsLeftOrTheWizardClosed() {
        auto v = makeView();
        v->setPollInterval(std::chrono::milliseconds(1));
        walkTo(*v, 1);
        QPushButton* grant = nullptr;
        for (QWidget* w : visibleIn(v->stepView()))
            if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == QStringLiteral("Grant")) grant = b;
        click(grant);
        click(grant); // each press runs its own poll
        QCOMPARE(runningPolls(*v), 2);
        click(button(*v, QStringLiteral("Continue")));
        QCOMPARE(runningPolls(*v), 0);
        const int checks = permissions->checks;
        QTest::qWait(20);
        QCOMPARE(permissions->checks, checks);

        auto w = makeView();
        w->setPollInterval(std::chrono::milliseconds(1));
        walkTo(*w, 1);
        for (QWidget* x : visibleIn(w->stepView()))
            if (auto* b = qobject_cast<QPushButton*>(x); b && b->text() == QStringLiteral("Grant")) grant = b;
        click(grant);
        QCOMPARE(runningPolls(*w), 1);
        w->close();
        QCOMPARE(runningPolls(*w), 0);
    }

    // --- engine choice ------------------------------------------------------------

    void engineCards_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("selected"); // "" for neither card
        QTest::addColumn<bool>("keyBlock");
        QTest::newRow("speech, default") << 2 << "groq"
                                         << "groq" << true;
        QTest::newRow("speech, local") << 2 << "local"
                                       << "local" << false;
        QTest::newRow("speech, unknown") << 2 << "whisper-cpp"
                                         << "" << false;
        QTest::newRow("polish, default") << 3 << "anthropic"
                                         << "anthropic" << true;
        QTest::newRow("polish, local") << 3 << "ollama"
                                       << "ollama" << false;
        QTest::newRow("polish, unknown") << 3 << "Ollama"
                                         << "" << false;
    }
    void engineCards() {
        QFETCH(int, step);
        QFETCH(QString, provider);
        QFETCH(QString, selected);
        QFETCH(bool, keyBlock);
        if (step == 2)
            settings.setSttProvider(provider);
        else
            settings.setPolishProvider(provider);
        auto v = makeView();
        walkTo(*v, step);
        QStringList marked;
        for (QWidget* w : v->stepView()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("providerCard:")) &&
                w->property("selected").toBool())
                marked << w->objectName().mid(13);
        QCOMPARE(marked, selected.isEmpty() ? QStringList() : QStringList{selected});
        QCOMPARE(named<QWidget>(*v, QStringLiteral("keyBlock"))->isVisibleTo(v.get()), keyBlock);
        // Continue moves on whatever is chosen.
        click(button(*v, QStringLiteral("Continue")));
        QTRY_VERIFY(v->step() > step);
    }

    void engineCardTexts_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("speech") << 2
                                << QStringList{"Speech Recognition",
                                               "Choose how Brindlewave hears you",
                                               "☁️ Groq Cloud",
                                               "Blazing fast, highly accurate, free API key",
                                               "💻 Local (faster-whisper)",
                                               "Fully offline, ~1.6GB download, slower",
                                               "Groq API Key"};
        QTest::newRow("polish") << 3
                                << QStringList{
                                       "Text Polishing",
                                       "AI cleans up grammar, removes filler words, and formats your text",
                                       "☁️ Anthropic Claude",
                                       "Best quality, ~$0.001 per dictation",
                                       "💻 Ollama (Local)",
                                       "Free, offline, requires Ollama app installed",
                                       "Anthropic API Key"};
    }
    void engineCardTexts() {
        QFETCH(int, step);
        QFETCH(QStringList, texts);
        auto v = makeView();
        walkTo(*v, step);
        const QStringList shown = labelTexts(v->stepView());
        for (const QString& t : texts)
            QVERIFY2(shown.contains(t), qPrintable(t));
        grab(v.get(), QStringLiteral("onboarding-%1-%2").arg(step).arg(step == 2 ? "speech" : "polish"));
    }

    void choosingTheLocalCardHidesTheKeyAndKeepsIt() {
        settings.setGroqApiKey(QStringLiteral("gsk-earlier"));
        auto v = makeView();
        walkTo(*v, 2);
        auto* field = named<QLineEdit>(*v, QStringLiteral("keyField"));
        QCOMPARE(field->text(), QStringLiteral("gsk-earlier")); // a key stored earlier shows, masked
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        click(named<QWidget>(*v, QStringLiteral("providerCard:local")));
        QCOMPARE(settings.sttProvider(), QStringLiteral("local"));
        QCOMPARE(v->step(), 2);
        QVERIFY(!named<QWidget>(*v, QStringLiteral("keyBlock"))->isVisibleTo(v.get()));
        click(named<QWidget>(*v, QStringLiteral("providerCard:groq")));
        QVERIFY(named<QWidget>(*v, QStringLiteral("keyBlock"))->isVisibleTo(v.get()));
        QCOMPARE(field->text(), QStringLiteral("gsk-earlier"));
        QCOMPARE(settings.groqApiKey(), QStringLiteral("gsk-earlier"));
    }

    void keyFieldsStoreEveryKeystrokeInTheKeychainOnly_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("Groq") << 2 << "groqApiKey"
                              << "gsk_...";
        QTest::newRow("Anthropic") << 3 << "anthropicApiKey"
                                   << "sk-ant-...";
    }
    void keyFieldsStoreEveryKeystrokeInTheKeychainOnly() {
        QFETCH(int, step);
        QFETCH(QString, account);
        QFETCH(QString, placeholder);
        auto v = makeView();
        walkTo(*v, step);
        auto* field = named<QLineEdit>(*v, QStringLiteral("keyField"));
        QCOMPARE(field->placeholderText(), placeholder);
        fake->keychain->log.clear();
        QTest::keyClicks(field, QStringLiteral("k-typed"));
        QTRY_COMPARE(fake->keychain->items.value(account), QStringLiteral("k-typed"));
        QCOMPARE(fake->keychain->log.first(), QStringLiteral("write %1=k").arg(account));
        QCOMPARE(fake->keychain->log.size(), 7);
        QCOMPARE(settings.value(account), QVariant());
        QVERIFY(!settingsFileText().contains(QStringLiteral("k-typed")));
        QVERIFY(!fake->readLog().contains(QStringLiteral("k-typed")));
        // Emptying the field stores the empty key.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_VERIFY(!fake->keychain->items.contains(account));
        QCOMPARE(step == 2 ? settings.groqApiKey() : settings.anthropicApiKey(), QString());
    }

    void keyLinksOpenTheVendorsKeyPages_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("host");
        QTest::newRow("Groq") << 2 << "Get free key →"
                              << "console.groq.com";
        QTest::newRow("Anthropic") << 3 << "Get key →"
                                   << "console.anthropic.com";
    }
    void keyLinksOpenTheVendorsKeyPages() {
        QFETCH(int, step);
        QFETCH(QString, label);
        QFETCH(QString, host);
        auto v = makeView();
        walkTo(*v, step);
        auto* link = named<LinkLabel>(*v, QStringLiteral("keyLink"));
        QVERIFY(link->text().contains(label));
        click(link);
        QCOMPARE(fake->workspace->opened.size(), 1);
        QCOMPARE(fake->workspace->opened.first().scheme(), QStringLiteral("https"));
        QCOMPARE(fake->workspace->opened.first().host(), host);
        QCOMPARE(v->step(), step);
    }

    void useLocalInsteadStoresTheLocalEngineAndMovesOn() {
        settings.setGroqApiKey(QStringLiteral("gsk-kept"));
        auto v = makeView();
        walkTo(*v, 2);
        click(button(*v, QStringLiteral("Use local instead")));
        QCOMPARE(settings.sttProvider(), QStringLiteral("local"));
        QCOMPARE(v->step(), 3);
        QCOMPARE(settings.groqApiKey(), QStringLiteral("gsk-kept"));
        click(button(*v, QStringLiteral("Use local instead")));
        QCOMPARE(settings.polishProvider(), QStringLiteral("ollama"));
        QCOMPARE(v->step(), 4);
        QTest::qWait(5);
        QCOMPARE(v->step(), 4); // now there is something to install
        QVERIFY(shows(*v, QStringLiteral("Installing Local Mode")));
    }

    // --- local install --------------------------------------------------------------

    void installStep_data() {
        QTest::addColumn<QString>("stt");
        QTest::addColumn<QString>("polish");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("needsSTT");
        QTest::addColumn<bool>("needsPolish");
        QTest::newRow("speech only") << "local"
                                     << "anthropic"
                                     << QStringList{"Python environment", "Whisper speech model"} << true
                                     << false;
        QTest::newRow("polishing only")
            << "groq"
            << "ollama" << QStringList{"Python environment", "Ollama + language model"} << false << true;
        QTest::newRow("both") << "local"
                              << "ollama"
                              << QStringList{"Python environment", "Whisper speech model",
                                             "Ollama + language model"}
                              << true << true;
    }
    void installStep() {
        QFETCH(QString, stt);
        QFETCH(QString, polish);
        QFETCH(QStringList, rows);
        QFETCH(bool, needsSTT);
        QFETCH(bool, needsPolish);
        settings.setSttProvider(stt);
        settings.setPolishProvider(polish);
        auto v = makeView();
        walkTo(*v, 4);
        QTest::qWait(5);
        QCOMPARE(v->step(), 4);
        QStringList listed;
        for (const QString& t : labelTexts(named<QWidget>(*v, QStringLiteral("downloadList"))))
            if (!t.startsWith(QStringLiteral("~")) && !t.startsWith(QStringLiteral("This may take")))
                listed << t;
        QCOMPARE(listed, rows);
        QCOMPARE(buttonLabels(*v), QStringList({"Install Now", "Skip — use cloud mode instead"}));

        // Two presses before the installer answers start one run.
        click(button(*v, QStringLiteral("Install Now")));
        click(button(*v, QStringLiteral("Install Now")));
        QCOMPARE(installer.runs, (QList<QPair<bool, bool>>{{needsSTT, needsPolish}}));

        // While it runs there is no way on; the text follows the installer.
        installer.publish(SetupState::installing(SetupStep::checkingPython));
        QCOMPARE(buttonLabels(*v), QStringList());
        QCOMPARE(named<QLabel>(*v, QStringLiteral("installStep"))->text(),
                 QStringLiteral("Checking Python installation..."));
        installer.publish(SetupState::installing(SetupStep::downloadingWhisperModel));
        QCOMPARE(named<QLabel>(*v, QStringLiteral("installStep"))->text(),
                 QStringLiteral("Downloading Whisper model (~1.6 GB)..."));
        QVERIFY(shows(*v, QStringLiteral("Please don't close the app during installation.")));

        // A failure shows its text as it is; Retry runs again with the settings of the moment.
        const QString failure =
            QStringLiteral("Failed to download language model: {\"error\":\"pull <model> 404\"}");
        installer.publish(SetupState::error(failure));
        QCOMPARE(named<QLabel>(*v, QStringLiteral("installError"))->text(), failure);
        QVERIFY(shows(*v, QStringLiteral("Installation issue")));
        QCOMPARE(buttonLabels(*v), QStringList({"Retry", "Switch to cloud mode"}));
        click(button(*v, QStringLiteral("Retry")));
        click(button(*v, QStringLiteral("Retry")));
        QCOMPARE(installer.runs.size(), 2);
        QCOMPARE(installer.runs.last(), (QPair<bool, bool>{needsSTT, needsPolish}));

        // Success waits for Continue.
        installer.publish(SetupState::done());
        QVERIFY(shows(*v, QStringLiteral("Local mode installed!")));
        QTest::qWait(5);
        QCOMPARE(v->step(), 4);
        click(button(*v, QStringLiteral("Continue")));
        QCOMPARE(v->step(), 5);
        QCOMPARE(installer.runs.size(), 2);
    }

    void cloudFallbacksWriteBothProviders_data() {
        QTest::addColumn<QString>("stt");
        QTest::addColumn<QString>("polish");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("label");
        QTest::newRow("skip, only speech local") << "local"
                                                 << "anthropic" << false << "Skip — use cloud mode instead";
        QTest::newRow("skip, both local") << "local"
                                          << "ollama" << false << "Skip — use cloud mode instead";
        QTest::newRow("after a failure, only polishing local") << "groq"
                                                               << "ollama" << true << "Switch to cloud mode";
    }
    void cloudFallbacksWriteBothProviders() {
        QFETCH(QString, stt);
        QFETCH(QString, polish);
        QFETCH(bool, failed);
        QFETCH(QString, label);
        settings.setSttProvider(stt);
        settings.setPolishProvider(polish);
        auto v = makeView();
        walkTo(*v, 4);
        if (failed) installer.publish(SetupState::error(QStringLiteral("Failed to install Ollama")));
        QSignalSpy changes(v.get(), &OnboardingView::stepChanged);
        click(button(*v, label));
        QCOMPARE(settings.sttProvider(), QStringLiteral("groq"));
        QCOMPARE(settings.polishProvider(), QStringLiteral("anthropic"));
        QTest::qWait(5);
        QCOMPARE(v->step(), 5); // the language step, once
        QCOMPARE(changes.size(), 1);
        QVERIFY(installer.runs.isEmpty());
    }

    // The shared installer itself: no Python here, so a run fails at once.
    void theRealInstallersFailureShowsAsItIs() {
        const QStringList pythons = std::exchange(Endpoints::get().pythonCandidates,
                                                  {fake->locations->root() + QStringLiteral("/no/python3")});
        auto restore = qScopeGuard([pythons] { Endpoints::get().pythonCandidates = pythons; });
        settings.setSttProvider(QStringLiteral("local"));
        OnboardingView v(settings, OnboardingView::Installer::shared());
        v.show();
        walkTo(v, 4);
        click(button(v, QStringLiteral("Install Now")));
        QTRY_VERIFY(shows(v, QStringLiteral("Installation issue")));
        QCOMPARE(named<QLabel>(v, QStringLiteral("installError"))->text(),
                 SetupError::pythonNotFound().errorDescription());
        QCOMPARE(LocalSetupService::shared().state(),
                 SetupState::error(SetupError::pythonNotFound().errorDescription()));
        click(button(v, QStringLiteral("Switch to cloud mode")));
        QCOMPARE(v.step(), 5);
    }

    // An offline machine: the installer makes the interpreter and never gets
    // the packages. The step offers Retry, nothing is put in place that the
    // dictation would take as installed, and the next install that goes
    // through puts a working engine there, also over an environment an earlier
    // version left half-made.
    void aFailedLocalInstallOffersRetry_data() {
        QTest::addColumn<bool>("halfMade");
        QTest::newRow("nothing there before") << false;
        QTest::newRow("half-made by an earlier version") << true;
    }
    void aFailedLocalInstallOffersRetry() {
        QFETCH(bool, halfMade);
        QTemporaryDir programs;
        FakePython python(programs.path());
        const QStringList pythons =
            std::exchange(Endpoints::get().pythonCandidates, {python.write({.online = false})});
        LocalSetupService setup;
        auto restore = qScopeGuard([&] {
            Endpoints::get().pythonCandidates = pythons;
            QDir(setup.venvDir()).removeRecursively();
        });
        if (halfMade) QVERIFY(python.writeEnvironment(setup.venvDir(), false));
        settings.setSttProvider(QStringLiteral("local"));
        OnboardingView v(settings, LocalInstaller::of(setup));
        v.show();
        walkTo(v, 4);
        click(button(v, QStringLiteral("Install Now")));
        QTRY_VERIFY(shows(v, QStringLiteral("Installation issue")));
        QCOMPARE(named<QLabel>(v, QStringLiteral("installError"))->text(),
                 QStringLiteral("Failed to install speech recognition packages"));
        QCOMPARE(buttonLabels(v), QStringList({"Retry", "Switch to cloud mode"}));
        QCOMPARE(QFileInfo::exists(setup.venvPythonPath()), halfMade); // nothing new put in place
        QVERIFY(!setup.isSpeechEngineInstalled());

        python.write({}); // online again
        click(button(v, QStringLiteral("Retry")));
        QTRY_VERIFY(shows(v, QStringLiteral("Local mode installed!")));
        QVERIFY(setup.isSpeechEngineInstalled());
        QVERIFY(QFileInfo::exists(setup.venvDir() + QStringLiteral("/engine")));
        QCOMPARE(python.runs().count(QStringLiteral("venv")), 2);
    }

    void aLaterWizardShowsTheLastOutcomeAtOnce() {
        settings.setPolishProvider(QStringLiteral("ollama"));
        installer.state = SetupState::done();
        auto v = makeView();
        walkTo(*v, 4);
        QVERIFY(shows(*v, QStringLiteral("Local mode installed!")));
        QVERIFY(installer.runs.isEmpty());
        QCOMPARE(v->progress(), 5.0 / OnboardingView::totalSteps);
    }

    // --- language, how to dictate, polish modes, ready ---------------------------------

    void languageRadioGroup_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked"); // "" for none
        QTest::newRow("default") << "de"
                                 << "Deutsch";
        QTest::newRow("auto") << "auto"
                              << "Auto-Detect";
        QTest::newRow("unknown code") << "xx"
                                      << "";
        QTest::newRow("code in another case") << "DE"
                                              << "";
    }
    void languageRadioGroup() {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        settings.setLanguage(stored);
        auto v = makeView();
        walkTo(*v, 5);
        QStringList names, on;
        for (QRadioButton* r : v->stepView()->findChildren<QRadioButton*>()) {
            names << r->text();
            if (r->isChecked()) on << r->text();
        }
        QCOMPARE(names, QStringList({"Auto-Detect", "Deutsch", "English", "Français", "Español", "Italiano",
                                     "Português", "Nederlands", "日本語", "中文"}));
        QCOMPARE(on, checked.isEmpty() ? QStringList() : QStringList{checked});
        QCOMPARE(settings.language(), stored); // showing it writes nothing

        QRadioButton* english = v->stepView()->findChildren<QRadioButton*>().at(2);
        click(english);
        QCOMPARE(settings.language(), QStringLiteral("en"));
        click(v->stepView()->findChildren<QRadioButton*>().first());
        QCOMPARE(settings.language(), QStringLiteral("auto"));
        on.clear();
        for (QRadioButton* r : v->stepView()->findChildren<QRadioButton*>())
            if (r->isChecked()) on << r->text();
        QCOMPARE(on, QStringList({"Auto-Detect"}));
    }

    void hotkeyCardsAndReferenceRowsAreFixed_data() {
        QTest::addColumn<int>("hotkeyCode");
        QTest::newRow("Control") << 59;
        QTest::newRow("F5") << 96;
    }
    void hotkeyCardsAndReferenceRowsAreFixed() {
        QFETCH(int, hotkeyCode);
        const int before = settings.hotkeyCode();
        settings.setHotkeyCode(hotkeyCode);
        auto restore = qScopeGuard([&] { settings.setHotkeyCode(before); });
        auto v = makeView();
        walkTo(*v, 6);
        QCOMPARE(labelTexts(v->stepView()),
                 QStringList({"How to Dictate", "Three ways to use your voice", "Hold Hotkey", "Push-to-Talk",
                              "Hold the key, speak, release. Text appears at your cursor.", "Hotkey + Shift",
                              "Hands-Free Mode",
                              "Hold both keys to start, release when done. For longer dictation.",
                              "Double-tap", "Voice Search",
                              "Tap your hotkey twice, ask a question. AI searches the web and answers."}));
        walkTo(*v, 8);
        QCOMPARE(labelTexts(v->stepView()),
                 QStringList({"You're all set!", "Quick Reference", "Hold Hotkey", "Dictate (push-to-talk)",
                              "Hotkey+Shift", "Hands-free dictation", "2× Hotkey", "Voice Search",
                              "Right-click file", "Transcribe & Summarize", "Tray icon",
                              "Settings, modes, history"}));
    }

    void modeDescriptions_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("description");
        QTest::newRow("raw") << "raw"
                             << "Exact transcription, no changes";
        QTest::newRow("clean") << "clean"
                               << "Fix punctuation & filler words";
        QTest::newRow("professional") << "professional"
                                      << "Business communication";
        QTest::newRow("marketing") << "marketing"
                                   << "Punchy, benefit-driven copy";
        QTest::newRow("email") << "email"
                               << "Structured email format";
        QTest::newRow("coding") << "coding"
                                << "Technical documentation";
        QTest::newRow("casual") << "casual"
                                << "Chat message style";
        QTest::newRow("claude_prompt") << "claude_prompt"
                                       << "Generate Claude AI prompts";
        QTest::newRow("chatgpt_prompt") << "chatgpt_prompt"
                                        << "Generate ChatGPT prompts";
        QTest::newRow("custom mode") << "linkedin_post_4821"
                                     << "";
        QTest::newRow("other case") << "Clean"
                                    << "";
    }
    void modeDescriptions() {
        QFETCH(QString, id);
        QFETCH(QString, description);
        QCOMPARE(OnboardingView::modeDescription(id), description);
    }

    void modeCardsHighlightOnlyTheActiveMode() {
        auto v = makeView();
        walkTo(*v, 7);
        auto highlighted = [&] {
            QStringList out;
            for (QWidget* w : v->stepView()->findChildren<QWidget*>())
                if (w->objectName().startsWith(QStringLiteral("modeCard:")) &&
                    w->property("selected").toBool())
                    out << w->objectName().mid(9);
            return out;
        };
        // Nine cards in the built-in order, each with its own description.
        QStringList order, descriptions;
        for (QWidget* w : v->stepView()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("modeCard:"))) {
                order << w->objectName().mid(9);
                descriptions << w->findChild<QLabel*>(QStringLiteral("modeDescription"))->text();
            }
        QStringList builtIn, expected;
        for (const PolishMode& m : PolishMode::builtIn()) {
            builtIn << m.id;
            expected << OnboardingView::modeDescription(m.id);
        }
        QCOMPARE(order, builtIn);
        QCOMPARE(descriptions, expected);

        QCOMPARE(highlighted(), QStringList({"clean"}));
        click(named<QWidget>(*v, QStringLiteral("modeCard:raw")));
        QCOMPARE(settings.activePolishMode(), QStringLiteral("raw"));
        QCOMPARE(highlighted(), QStringList({"raw"}));
        settings.setActivePolishMode(QStringLiteral("linkedin_post_4821"));
        QCOMPARE(highlighted(), QStringList());
        click(button(*v, QStringLiteral("Continue")));
        QCOMPARE(v->step(), 8);
        QCOMPARE(settings.activePolishMode(), QStringLiteral("linkedin_post_4821"));
    }

    // Texts that name a place say where it is on this desktop and what it is called.
    void textsNameWhatExistsHere_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("text");
        QTest::newRow("modes from the tray") << 7 << "Switch modes anytime from the tray icon.";
        QTest::newRow("the tab is called Modes") << 7 << "Create unlimited custom modes in Settings → Modes.";
        QTest::newRow("reference row") << 8 << "Tray icon";
    }
    void textsNameWhatExistsHere() {
        QFETCH(int, step);
        QFETCH(QString, text);
        auto v = makeView();
        walkTo(*v, step);
        QVERIFY2(shows(*v, text), qPrintable(labelTexts(v->stepView()).join(QLatin1Char('|'))));
        for (const QString& t : labelTexts(v->stepView()))
            QVERIFY2(!t.contains(QStringLiteral("menu bar"), Qt::CaseInsensitive), qPrintable(t));
    }

    // The two language names in their own scripts need a font that has their glyphs.
    void cjkLanguageNamesHaveAFont() {
        auto v = makeView();
        walkTo(*v, 5);
        QStringList names;
        for (QRadioButton* r : v->stepView()->findChildren<QRadioButton*>())
            names << r->text();
        QVERIFY(names.contains(QStringLiteral("日本語")) && names.contains(QStringLiteral("中文")));
        QVERIFY(!QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
        QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    }

    // --- pictures ---------------------------------------------------------------------

    void grabsOfEveryStep() {
        auto v = makeView();
        const char* names[] = {"welcome",  "permissions",    "speech",       "polish", "",
                               "language", "how-to-dictate", "polish-modes", "ready"};
        for (int step = 0; step <= 8; ++step) {
            if (step == 4) continue;
            walkTo(*v, step);
            grab(v.get(), QStringLiteral("onboarding-%1-%2").arg(step).arg(names[step]));
        }
        settings.setSttProvider(QStringLiteral("local"));
        settings.setPolishProvider(QStringLiteral("ollama"));
        const QList<QPair<QString, SetupState>> states{
            {QStringLiteral("idle"), SetupState::idle()},
            {QStringLiteral("installing"), SetupState::installing(SetupStep::installingVenv)},
            {QStringLiteral("error"),
             SetupState::error(QStringLiteral("Failed to start Ollama. Please start it manually."))},
            {QStringLiteral("done"), SetupState::done()}};
        for (const auto& [name, state] : states) {
            installer.state = state;
            auto w = makeView();
            walkTo(*w, 4);
            grab(w.get(), QStringLiteral("onboarding-4-local-install-") + name);
        }
    }
    // Last: without a Secret Service (or with one that stays locked) the settings keep keys for
    // the session only, for good.
    void keysTypedWithoutAKeyringAreSaidToLastTheSessionOnly_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("says");
        // Locked first: the settings keep either state for the rest of the process.
        QTest::newRow("locked keyring") << true << QStringLiteral("The keyring is locked");
        QTest::newRow("no keyring") << false << QStringLiteral("No keyring (Secret Service) is running");
    }
    void keysTypedWithoutAKeyringAreSaidToLastTheSessionOnly() {
        QFETCH(bool, locked);
        QFETCH(QString, says);
        auto restore = qScopeGuard([this] {
            fake->keychain->available = true;
            fake->keychain->locked = false;
        });
        auto v = makeView();
        walkTo(*v, 2);
        auto* note = named<QLabel>(*v, QStringLiteral("sessionOnlyNote"));
        QVERIFY(note);
        if (locked) QVERIFY(!note->isVisibleTo(v.get()));
        if (locked)
            fake->keychain->locked = true;
        else
            fake->keychain->available = false;
        QTest::keyClicks(named<QLineEdit>(*v, QStringLiteral("keyField")), QStringLiteral("gsk_x"));
        QTRY_VERIFY(note->isVisibleTo(v.get()));
        QVERIFY2(note->text().contains(says), qPrintable(note->text()));
        QVERIFY(note->text().contains(QStringLiteral("only until the app quits")));
        QCOMPARE(settings.groqApiKey(), QStringLiteral("gsk_x")); // still used for this session
        if (!locked) grab(v.get(), QStringLiteral("onboarding-2-speech-keys-session-only"));
        // The other key's step says it at once.
        walkTo(*v, 3);
        QVERIFY(named<QLabel>(*v, QStringLiteral("sessionOnlyNote"))->isVisibleTo(v.get()));
    }
};

QTEST_MAIN(TestOnboardingView)
#include "tst_onboardingview.moc"
