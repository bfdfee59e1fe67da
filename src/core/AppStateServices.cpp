#include "core/AppStateServices.h"

#include "core/PolishModeManager.h"
#include "core/TranscriptionHistory.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "search/SearchPanelManager.h"
#include "search/SearchService.h"

#include <stdexcept>

namespace {
// Stand-ins for the services that are not part of the build yet.
QCoro::Task<QString> transcriberStandIn(QByteArray, std::optional<QString>) {
    throw std::runtime_error("Speech to text is not available yet");
    co_return QString();
}
QCoro::Task<QString> polisherStandIn(QString text, PolishMode) {
    co_return text;
}
} // namespace

AppStateServices AppStateServices::defaults() {
    AppStateServices s;
    s.startRecorder = [] {};
    s.stopRecorder = [] { return QByteArray(); };
    s.isRecording = [] { return false; };
    s.isHandsFree = [] { return false; };
    s.transcribe = transcriberStandIn;
    s.polish = polisherStandIn;
    s.paste = [](const QString&) {};
    s.allModes = [] { return PolishModeManager::shared().allModes(); };
    s.addToHistory = [](const QString& raw, const QString& polished, const QString& mode, double duration) {
        TranscriptionHistory::shared().add(raw, polished, mode, duration);
    };
    s.dimVolume = [] {};
    s.restoreVolume = [] {};
    s.showOverlay = [] {};
    s.hideOverlay = [] {};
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
