#pragma once

#include "core/AppState.h"
#include "core/PolishMode.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppSettings;
class PolishModeManager;
class TranscriptionHistory;
class UpdateChecker;
class QCheckBox;
class QFileDialog;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

// The window the tray icon opens: status (with the session's limits, where
// the hotkey reaches only part of it), polish-mode picker, usage, the
// voice-search hint, file transcription, history and settings, the engines in
// use, an update notice, three switches, the accessibility reminder and Quit.
// Keeps no data of its own; every show reads the shared objects afresh.
class MenuBarView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int viewWidth = 270;

    explicit MenuBarView(QWidget* parent = nullptr);
    MenuBarView(AppState& state, AppSettings& settings, PolishModeManager& modeManager,
                TranscriptionHistory& history, UpdateChecker& updateChecker, QWidget* parent = nullptr);

    // What decides which rows show.
    struct RowInputs {
        int totalCount = 0;
        bool updateAvailable = false;
        bool accessibilityGranted = true;
        bool sessionNotice = false; // the hotkey reaches part of the session only
    };
    // Row names top to bottom, "divider" for each divider line.
    static QStringList rowsFor(const RowInputs& in);
    // The rows this view shows now, by the same names.
    QStringList visibleRows() const;
    QWidget* row(const QString& name) const { return rows_.value(name); }

    enum class StatusGlyph { GreenDot, RedDot, Spinner, CheckMark, Warning };
    static StatusGlyph statusGlyphFor(const AppState::Status& status);

    // Title of the polish-mode menu: the active mode's emoji and label.
    static QString modeTitle(const QList<PolishMode>& allModes, const QString& activeId);
    struct ModeItem {
        QString id;
        QString text;
        bool checked = false;
        bool separatorBefore = false;
        bool operator==(const ModeItem&) const = default;
    };
    static QList<ModeItem> modeItems(const QList<PolishMode>& builtIn, const QList<PolishMode>& custom,
                                     const QString& activeId);

    struct ProvidersShown {
        QString sttSymbol, sttName, polishSymbol, polishName;
        bool operator==(const ProvidersShown&) const = default;
    };
    static ProvidersShown providersFor(const QString& sttProvider, const QString& polishProvider);

    static QString updateText(const QString& latestVersion);
    // The open dialog's filter: audio, video, MPEG-4, WAV, MP3, PDF and Word files.
    static QStringList openFilePatterns();
    static QString openFileTitle() { return QStringLiteral("Choose audio, video, PDF, or Word file"); }
    // One existing file, no folders, the filter above.
    static void configureOpenDialog(QFileDialog& dialog);
    // "*.mp4" -> "*.[mM][pP]4": the same names in any mix of cases.
    static QString anyCasePattern(const QString& pattern);

    // Replaceable for tests: the modal file choice (empty: cancelled) and
    // what happens with the chosen path.
    void setFileChooser(std::function<QString()> chooser) { chooseFile_ = std::move(chooser); }
    void setFileProcessor(std::function<void(const QString&)> processor) {
        processFile_ = std::move(processor);
    }

    QMenu* modeMenu() const { return modeMenu_; }
    // Reads every shown value anew.
    void refresh();

  signals:
    // The app shell owns these windows and the application.
    void historyRequested();
    void settingsRequested();
    void quitRequested();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void build();
    void addRow(const QString& name, QWidget* w, int horizontal, int vertical);
    void addDivider();
    void rebuildModeMenu();
    void openFile();

    AppState& state_;
    AppSettings& settings_;
    PolishModeManager& modeManager_;
    TranscriptionHistory& history_;
    UpdateChecker& updateChecker_;

    QVBoxLayout* layout_ = nullptr;
    QHash<QString, QWidget*> rows_;
    QList<QPair<QString, QWidget*>> order_; // every row and divider, top to bottom
    int dividerCount_ = 0;

    QWidget* statusGlyph_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* sessionNotice_ = nullptr;
    QToolButton* modeButton_ = nullptr;
    QMenu* modeMenu_ = nullptr;
    QLabel* todayWords_ = nullptr;
    QLabel* totalCount_ = nullptr;
    QLabel* sttSymbol_ = nullptr;
    QLabel* sttName_ = nullptr;
    QLabel* polishSymbol_ = nullptr;
    QLabel* polishName_ = nullptr;
    QWidget* updateButton_ = nullptr;
    QCheckBox* dimToggle_ = nullptr;
    QCheckBox* appAwareToggle_ = nullptr;
    QCheckBox* overlayToggle_ = nullptr;

    std::function<QString()> chooseFile_;
    std::function<void(const QString&)> processFile_;
};
