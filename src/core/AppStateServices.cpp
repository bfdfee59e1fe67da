#include "core/AppStateServices.h"

#include "core/AudioDimmer.h"
#include "core/AudioRecorder.h"
#include "core/HotkeyManager.h"
#include "core/PasteService.h"
#include "core/PolishModeManager.h"
#include "core/PolisherService.h"
#include "core/TranscriberService.h"
#include "core/TranscriptionHistory.h"
#include "menubar/EqualizerOverlay.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "search/SearchPanelManager.h"
#include "search/SearchService.h"

#include <memory>

AppStateServices AppStateServices::defaults() {
    AppStateServices s;
    // The recorder lives as long as the functions that hold it, that is as
    // long as the controller holding them.
    auto recorder = std::make_shared<AudioRecorder>();
    s.startRecorder = [recorder] { recorder->start(); };
    s.stopRecorder = [recorder] { return recorder->stop(); };
    s.isRecording = [recorder] { return recorder->isRecording(); };
    s.isHandsFree = [] { return HotkeyManager::shared().isHandsFree(); };
    s.transcribe = [](QByteArray wav, std::optional<QString> language) {
        return TranscriberService::shared().transcribe(std::move(wav), std::move(language));
    };
    s.polish = [](QString text, PolishMode mode) {
        return PolisherService::shared().polish(std::move(text), std::move(mode));
    };
    s.paste = [](const QString& text) { PasteService::paste(text); };
    s.allModes = [] { return PolishModeManager::shared().allModes(); };
    s.addToHistory = [](const QString& raw, const QString& polished, const QString& mode, double duration) {
        TranscriptionHistory::shared().add(raw, polished, mode, duration);
    };
    s.dimVolume = [] { AudioDimmer::shared().dim(); };
    s.restoreVolume = [] { AudioDimmer::shared().restore(); };
    s.showOverlay = [] { EqualizerOverlay::shared().show(); };
    s.hideOverlay = [] { EqualizerOverlay::shared().hide(); };
    s.frontmostApplicationId = [] { return Platform::get<Workspace>().frontmostApplicationId(); };
    s.search = [](QString query) { return SearchService::shared().search(std::move(query)); };
    s.setSearchPanelState = [](const SearchPanelManager::State& state) {
        SearchPanelManager::shared().setState(state);
    };
    s.showSearchPanel = [] { SearchPanelManager::shared().show(); };
    s.showSearchResult = [](const SearchResult& r) { SearchPanelManager::shared().showResult(r); };
    s.showSearchError = [](const QString& m) { SearchPanelManager::shared().showError(m); };
    return s;
}
