#pragma once

#include <QPoint>
#include <QWidget>

// The voice-search panel's window: 600 x 480 with a title bar that shows no
// title and only a close button, which only hides it; above other windows, on
// every workspace, and movable by dragging its background.
class SearchPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int panelWidth = 600;
    static constexpr int panelHeight = 480;

    explicit SearchPanel(QWidget* content);

    // Asks for the panel on every workspace (_NET_WM_DESKTOP "all"): the
    // property for a window about to be mapped, and a request to the window
    // manager for one already on screen. Nothing outside X11.
    void showOnAllWorkspaces();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool dragging_ = false;
    QPoint dragOffset_;
};
