#pragma once

#include "core/PolishMode.h"
#include "core/SearchPanelState.h"
#include "core/SearchResult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Everything AppState reaches beyond the settings, the log, the sounds, the
// permissions and the clock. The composition root says how the real set is made
// (setDefaults, before the first AppState::shared()); tests hand in fakes.
struct AppStateServices {
    // The controller's own recorder. stopRecorder() returns a whole WAV file.
    std::function<void()> startRecorder;
    std::function<QByteArray()> stopRecorder;
    std::function<bool()> isRecording;
    std::function<bool()> isHandsFree;

    // Speech to text and polishing; both throw a std::exception whose what() is
    // the user-facing description. No language means the engine detects it.
    std::function<QCoro::Task<QString>(QByteArray wavData, std::optional<QString> language)> transcribe;
    std::function<QCoro::Task<QString>(QString text, PolishMode mode)> polish;
    // Called once a recording runs: the speech service's connection can be
    // made while the user speaks, so the upload starts on a warm one.
    std::function<void()> prepareTranscription;

    std::function<void(const QString& text)> paste;
    std::function<QList<PolishMode>()> allModes;
    std::function<void(const QString& raw, const QString& polished, const QString& mode, double duration)>
        addToHistory;

    std::function<void()> dimVolume;
    std::function<void()> restoreVolume;
    std::function<void()> showOverlay;
    std::function<void()> hideOverlay;

    // Bundle identifier of the application in front; empty when unknown.
    std::function<QString()> frontmostApplicationId;

    // Voice search.
    std::function<QCoro::Task<SearchResult>(QString query)> search;
    std::function<void(const SearchPanelState& state)> setSearchPanelState;
    std::function<void()> showSearchPanel;
    std::function<void(const SearchResult& result)> showSearchResult;
    std::function<void(const QString& message)> showSearchError;

    // The set the shared controller is created with: a fresh one from the
    // factory the composition root set, or a set that reaches nothing.
    static AppStateServices defaults();
    static void setDefaults(std::function<AppStateServices()> factory);
};
