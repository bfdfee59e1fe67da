/*
 * Keeps the process-wide factory that defaults() calls for a fresh service set. While no factory
 * is set, defaults() builds a set whose members do nothing, report no recording and no hands-free,
 * hand the text back unchanged from polishing, and throw from transcription and search.
 */
#include "core/AppStateServices.h"

#include <stdexcept>

namespace {
// A function-local static, so the factory exists on first use whatever the order of static
// initialisation; it stays empty until setDefaults() stores one.
std::function<AppStateServices()>& factory() {
    static std::function<AppStateServices()> f;
    return f;
}

// Nothing wired: no recorder, no clients, nothing shown. A controller made
// from it still holds and publishes its status.
AppStateServices unwired() {
    AppStateServices s;
    s.startRecorder = [] {};
    s.stopRecorder = [] { return QByteArray(); };
    s.isRecording = [] { return false; };
    s.isHandsFree = [] { return false; };
    // The exception surfaces where the task is awaited, and its what() is the description the
    // caller shows.
    s.transcribe = [](QByteArray, std::optional<QString>) -> QCoro::Task<QString> {
        throw std::runtime_error("Speech to text is not available");
        co_return QString();
    };
    // Polishing returns its input, so a dictation still gets through without a polish service.
    s.polish = [](QString text, PolishMode) -> QCoro::Task<QString> { co_return text; };
    s.prepareTranscription = [] {};
    s.paste = [](const QString&) {};
    s.allModes = [] { return PolishMode::builtIn(); };
    s.addToHistory = [](const QString&, const QString&, const QString&, double) {};
    s.dimVolume = [] {};
    s.restoreVolume = [] {};
    s.showOverlay = [] {};
    s.hideOverlay = [] {};
    s.frontmostApplicationId = [] { return QString(); };
    s.search = [](QString) -> QCoro::Task<SearchResult> {
        throw std::runtime_error("Voice search is not available");
        co_return SearchResult();
    };
    s.setSearchPanelState = [](const SearchPanelState&) {};
    s.showSearchPanel = [] {};
    s.showSearchResult = [](const SearchResult&) {};
    s.showSearchError = [](const QString&) {};
    return s;
}
} // namespace

AppStateServices AppStateServices::defaults() {
    return factory() ? factory()() : unwired();
}

void AppStateServices::setDefaults(std::function<AppStateServices()> f) {
    factory() = std::move(f);
}
