/*
 * Fakes the services AppState calls. services() fills an AppStateServices with lambdas that
 * capture this, and each one either appends to events or writes to the public fields. Transcribe,
 * polish and search each append a call record, then await that record's Deferred answer. The test
 * resolves the answer later, unless an automatic answer is set; that answer is resolved before the
 * await, so the coroutine finishes without suspending. The lambdas keep this, so the
 * FakeAppServices must outlive the services it returns.
 */
#include "FakeAppServices.h"

#include "FakePlatform.h"

#include <stdexcept>

// Without a clock every time reads as zero, so overlayHides then holds only zeros.
double FakeAppServices::now() const {
    return clock_ ? clock_->now() : 0.0;
}

QCoro::Task<QString> FakeAppServices::transcribe(QByteArray wav, std::optional<QString> language) {
    transcribeCalls.append({wav, language, {}});
    // The copy shares its state with the stored record, so when the test resolves
    // transcribeCalls[i].answer this await wakes, even if the list has grown since.
    Deferred<QString> answer = transcribeCalls.last().answer;
    // Resolved before the await, so await_ready is already true and the coroutine does not
    // suspend.
    if (autoTranscript) answer.resolve(*autoTranscript);
    co_return co_await answer;
}

QCoro::Task<QString> FakeAppServices::polish(QString text, PolishMode mode) {
    polishCalls.append({text, mode, {}});
    Deferred<QString> answer = polishCalls.last().answer;
    if (autoPolish) {
        // A throwing autoPolish becomes a failed answer: the await rethrows a std::runtime_error
        // with the same message, whatever the thrown type was.
        try {
            answer.resolve(autoPolish(text, mode));
        } catch (const std::exception& e) {
            answer.fail(std::runtime_error(e.what()));
        }
    }
    co_return co_await answer;
}

QCoro::Task<SearchResult> FakeAppServices::search(QString query) {
    searchCalls.append({query, {}});
    // Search has no automatic answer, so it stays pending until the test resolves or fails this
    // entry of searchCalls.
    Deferred<SearchResult> answer = searchCalls.last().answer;
    co_return co_await answer;
}

AppStateServices FakeAppServices::services() {
    AppStateServices s;
    // recording follows recorderStarts, so with recorderStarts false a start leaves isRecording
    // false, as though the recorder did not start.
    s.startRecorder = [this] {
        events.append(QStringLiteral("recorder start"));
        recording = recorderStarts;
    };
    s.stopRecorder = [this] {
        events.append(QStringLiteral("recorder stop"));
        recording = false;
        // Every stop returns the same wav bytes, whether or not a start came first.
        return wav;
    };
    s.isRecording = [this] { return recording; };
    s.isHandsFree = [this] { return handsFree; };
    s.transcribe = [this](QByteArray w, std::optional<QString> l) {
        return transcribe(std::move(w), std::move(l));
    };
    s.polish = [this](QString t, PolishMode m) { return polish(std::move(t), std::move(m)); };
    s.prepareTranscription = [this] { ++connectionsPrepared; };
    s.paste = [this](const QString& text) {
        events.append(QStringLiteral("paste ") + text);
        pasted.append(text);
    };
    s.allModes = [this] { return modes; };
    s.addToHistory = [this](const QString& raw, const QString& polished, const QString& mode,
                            double duration) {
        events.append(QStringLiteral("history ") + polished);
        history.append({raw, polished, mode, duration});
    };
    s.dimVolume = [this] { events.append(QStringLiteral("dim")); };
    s.restoreVolume = [this] { events.append(QStringLiteral("restore")); };
    s.showOverlay = [this] { events.append(QStringLiteral("overlay show")); };
    s.hideOverlay = [this] {
        events.append(QStringLiteral("overlay hide"));
        overlayHides.append(now());
    };
    s.frontmostApplicationId = [this] { return frontmost; };
    s.search = [this](QString q) { return search(std::move(q)); };
    s.setSearchPanelState = [this](const SearchPanelState& st) {
        panelState = st;
        events.append(QStringLiteral("panel state"));
    };
    s.showSearchPanel = [this] { events.append(QStringLiteral("panel show")); };
    // Two events are logged, "panel result" then "panel show", so a test that looks for the show
    // finds it after a result too.
    s.showSearchResult = [this](const SearchResult& r) {
        panelState = SearchPanelState::resultOf(r);
        events.append(QStringLiteral("panel result"));
        events.append(QStringLiteral("panel show"));
    };
    s.showSearchError = [this](const QString& m) {
        panelState = SearchPanelState::error(m);
        events.append(QStringLiteral("panel error ") + m);
    };
    return s;
}
