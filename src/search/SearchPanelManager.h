#pragma once

#include "search/SearchResult.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

// The shared controller of the floating voice-search panel. Main thread only.
class SearchPanelManager : public QObject {
    Q_OBJECT
  public:
    struct State {
        enum class Kind { Searching, Result, Error, Hidden, Listening };
        Kind kind = Kind::Hidden;
        QString query;       // Searching
        SearchResult result; // Result
        QString message;     // Error

        static State searching(const QString& q) { return {Kind::Searching, q, {}, {}}; }
        static State resultOf(const SearchResult& r) { return {Kind::Result, {}, r, {}}; }
        static State error(const QString& m) { return {Kind::Error, {}, {}, m}; }
        static State hidden() { return {Kind::Hidden, {}, {}, {}}; }
        static State listening() { return {Kind::Listening, {}, {}, {}}; }

        bool operator==(const State&) const = default;
    };

    static SearchPanelManager& shared();
    explicit SearchPanelManager(QObject* parent = nullptr);
    ~SearchPanelManager() override;

    State state() const { return state_; }
    // Changes only what the panel shows; it neither shows nor hides the panel.
    void setState(const State& s);

    // Creates the panel on the first call, centres it on the primary screen,
    // raises it and gives it the focus.
    void show();
    void showResult(const SearchResult& result);
    // Sets the error state only: a panel the user closed stays closed.
    void showError(const QString& message);

  signals:
    void stateChanged();

  private:
    void render();
    QPointer<QWidget> panel_;
    QPointer<QLabel> label_;
    State state_;
};
