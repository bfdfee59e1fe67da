#pragma once

#include <QObject>

#include <functional>

class EqualizerPanel;
class CassetteOverlayContent;
class QScreen;

// The recording overlay: creates its panel at the first enabled show() and
// keeps it (and the cassette inside, with its running spin) for the life of
// the process. Main thread only.
class EqualizerOverlay : public QObject {
    Q_OBJECT
  public:
    static EqualizerOverlay& shared();
    explicit EqualizerOverlay(QObject* parent = nullptr);
    ~EqualizerOverlay() override;

    // Stored under "equalizerEnabled" (default true); read afresh each time.
    bool isEnabled() const;
    void setEnabled(bool enabled);

    // Shows the panel at the bottom centre of the screen the user works on,
    // without taking the focus. Does nothing while disabled.
    void show();
    // Takes the panel off the screen, enabled or not; the panel is kept.
    void hide();

    EqualizerPanel* panel() const { return panel_; }
    CassetteOverlayContent* content() const { return content_; }

    // The screen that holds the focused window; null when there is none.
    // Replaceable for tests.
    void setScreenLocator(std::function<QScreen*()> locator) { screenLocator_ = std::move(locator); }
    static QScreen* focusedScreen();

  private:
    EqualizerPanel* panel_ = nullptr;
    CassetteOverlayContent* content_ = nullptr;
    std::function<QScreen*()> screenLocator_;
};
