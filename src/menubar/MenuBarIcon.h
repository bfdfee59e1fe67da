#pragma once

#include "core/AppState.h"

#include <QIcon>
#include <QObject>
#include <QStringList>

class QSystemTrayIcon;

// The tray icon's picture for the controller's status: a red record symbol
// while recording, an ellipsis while busy, and the cassette glyph when idle
// (a microphone when the glyph cannot be loaded). Follows the status for as
// long as it lives. The panel's colour is the tray host's and cannot be
// known (a dark top bar under a light theme is common), so the glyphs are
// drawn light inside a dark outline, which reads on any panel.
class MenuBarIcon : public QObject {
    Q_OBJECT
  public:
    enum class Symbol { Record, Ellipsis, Cassette, Mic };

    explicit MenuBarIcon(AppState& state, QObject* parent = nullptr);

    // Evaluated anew at each call; the glyph file is read each time.
    QIcon icon() const;
    Symbol symbol() const;
    // Keeps `tray`'s icon in step with the status from now on (the busy
    // symbols drawn once; the idle glyph read at each change to idle).
    void attach(QSystemTrayIcon* tray);

    // Which symbol a status shows, given whether the cassette glyph loads.
    static Symbol symbolFor(const AppState::Status& status, bool templateLoads);
    // Where the glyph is looked for, in order: our resources, then a
    // "Resources" folder beside the program.
    static QStringList templateCandidates();
    // The first candidate that loads as an image, as an 18 x 18 icon; null when none does.
    static QIcon loadTemplateImage(const QStringList& candidates);
    // The picture of `symbol`; `glyph` is the loaded cassette glyph (for Cassette only).
    static QIcon draw(Symbol symbol, const QIcon& glyph);
    // The shape of `glyph` (its opaque part) in a light colour inside a dark outline.
    static QIcon onAnyPanel(const QIcon& glyph);

    void setTemplateCandidates(const QStringList& candidates) { candidates_ = candidates; }

  signals:
    void iconChanged();

  private:
    QStringList candidates() const;

    AppState& state_;
    QStringList candidates_; // empty: templateCandidates()
};
