/*
 * Runs dictation and voice search from the hotkey press to the result. beginCapture dims the
 * volume, starts the recorder and bumps generation_. The stop methods take the recording back and
 * post it, with that generation, to the process or performSearch coroutine, which awaits
 * transcription and then polishing or search. Status changes from those coroutines go through
 * setStatusFor, so only the newest recording's result shows; overlayOwner_ and searchGeneration_
 * do the same for the overlay and the search panel. Each dictation outcome starts resultDisplay,
 * whose two waits are tied to resultDisplays_, a child object deleted on quit.
 */
#include "core/AppState.h"
#include "base/MainThread.h"

#include "base/Log.h"
#include "base/ServiceError.h"
#include "base/Utf8.h"
#include "core/AppSettings.h"
#include "core/AudioRecorder.h"
#include "core/PermissionManager.h"
#include "core/SoundFeedback.h"
#include "core/TranscriptionHistory.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <exception>
#include <memory>
#include <utility>

namespace {

// Example: a result at time 0 hides the overlay at 2 s and returns the status to Ready at 6 s.
constexpr double overlayHideDelay = 2.0; // seconds after a result
constexpr double statusResetDelay = 4.0; // seconds after the overlay hide

// One decimal, as in "3.1" for 3.14.
QString oneDecimal(double value) {
    return QString::asprintf("%.1f", value);
}

double now() {
    return Platform::get<Clock>().now();
}

const QString recorderFailedMessage = QStringLiteral("Could not start the microphone");
const QString noSpeechMessage = QStringLiteral("No speech detected");

// A recording without samples is not sent: there is nothing to transcribe.
bool recordedNothing(const QByteArray& wav) {
    if (AudioRecorder::hasSamples(wav)) return false;
    Log::write(QStringLiteral("Recording has no samples: not sent"));
    return true;
}

} // namespace

AppState& AppState::shared() {
    // Made on first call with the default services and the shared settings, and never deleted.
    static AppState* instance = new AppState(AppStateServices::defaults(), AppSettings::shared());
    return *instance;
}

AppState::AppState(AppStateServices services, AppSettings& settings, QObject* parent)
    : QObject(parent), services_(std::move(services)), settings_(settings),
      resultDisplays_(new QObject(this)) {
    // On quit, resultDisplays_ is deleted and set to null, which ends every resultDisplay wait
    // tied to it. Without an application, the object lives as long as this one.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this,
                [this] { delete std::exchange(resultDisplays_, nullptr); });
}

void AppState::setStatus(const Status& s) {
    if (status_ == s) return;
    status_ = s;
    emit statusChanged();
}

void AppState::setStatusFor(quint64 generation, const Status& s) {
    // Example: recording 3 finishes after recording 4 started, so generation_ is 4 and the status
    // for 3 is dropped.
    if (generation == generation_) setStatus(s);
}

QString AppState::statusText() const {
    using K = Status::Kind;
    switch (status_.kind) {
    case K::Loading:
        return QStringLiteral("Loading...");
    case K::Ready:
        return QStringLiteral(u"Ready \u2014 hold your hotkey to dictate");
    case K::Recording:
        // The hands-free text depends on the mode at the moment the text is read, not when the
        // recording began.
        return services_.isHandsFree() ? QStringLiteral(u"\U0001F399 Hands-free \u2014 release to stop")
                                       : QStringLiteral("Recording...");
    case K::Transcribing:
        return QStringLiteral("Transcribing...");
    case K::Polishing:
        return QStringLiteral("Polishing...");
    case K::Done:
        return QStringLiteral(u"\u2705 ") + QString::number(status_.wordCount) +
               QStringLiteral(" words in ") + oneDecimal(status_.duration) + QStringLiteral("s");
    case K::Error:
        return QStringLiteral(u"\u26A0\uFE0F ") + status_.message;
    }
    return QString();
}

// Maps application ids to polish mode ids; appAwareMode reads it through a hash built once.
const QList<QPair<QString, QString>>& AppState::appAwareTable() {
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("casual")},
        {QStringLiteral("com.apple.MobileSMS"), QStringLiteral("casual")},
        {QStringLiteral("ru.keepcoder.Telegram"), QStringLiteral("casual")},
        {QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("casual")},
        {QStringLiteral("com.hnc.Discord"), QStringLiteral("casual")},
        {QStringLiteral("com.facebook.archon.developerID"), QStringLiteral("casual")},
        {QStringLiteral("com.apple.mail"), QStringLiteral("email")},
        {QStringLiteral("com.google.Gmail"), QStringLiteral("email")},
        {QStringLiteral("com.microsoft.Outlook"), QStringLiteral("email")},
        {QStringLiteral("com.readdle.smartemail-macos"), QStringLiteral("email")},
        {QStringLiteral("com.microsoft.VSCode"), QStringLiteral("coding")},
        {QStringLiteral("com.apple.dt.Xcode"), QStringLiteral("coding")},
        {QStringLiteral("com.jetbrains.intellij"), QStringLiteral("coding")},
        {QStringLiteral("com.sublimetext.4"), QStringLiteral("coding")},
        {QStringLiteral("dev.zed.Zed"), QStringLiteral("coding")},
        {QStringLiteral("com.todesktop.230313mzl4w4u92"), QStringLiteral("coding")},
        {QStringLiteral("com.apple.iWork.Pages"), QStringLiteral("professional")},
        {QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("professional")},
        {QStringLiteral("com.microsoft.Word"), QStringLiteral("professional")},
        {QStringLiteral("com.microsoft.Powerpoint"), QStringLiteral("professional")},
        {QStringLiteral("com.google.Chrome"), QStringLiteral("professional")},
        {QStringLiteral("com.notion.id"), QStringLiteral("professional")},
        {QStringLiteral("com.linear"), QStringLiteral("professional")},
    };
    return table;
}

QString AppState::dictationErrorMessage(const QString& description) {
    // The checks are case-sensitive substring tests in this order, so "API failed on network"
    // gives the key message. Anything else is cut to its first 50 characters as a reader counts
    // them.
    if (description.contains(QLatin1String("API")) || description.contains(QLatin1String("key")))
        return QStringLiteral(u"API error \u2014 check your keys in Settings");
    if (description.contains(QLatin1String("network")) || description.contains(QLatin1String("connection")))
        return QStringLiteral(u"No internet \u2014 check connection");
    return Utf8::firstCharacters(description, 50);
}

std::optional<QString> AppState::transcriptionLanguage() const {
    const QString language = settings_.language();
    // Only "auto" means no language; every other value is passed on as it stands, including the
    // default "de".
    if (language == QLatin1String("auto")) return std::nullopt;
    return language;
}

// Dictation

void AppState::startRecording() {
    if (PermissionManager::micPermissionGranted()) {
        beginDictation();
        return;
    }
    // An answer that comes at once finds the hotkey still held and starts the
    // recording; one that comes later, after the user answered the system's
    // question, finds it released: no key-up would end that recording, so the
    // user holds the hotkey again instead.
    auto asking = std::make_shared<bool>(true);
    // asking is shared with the callback and turns false once requestMicPermission returns, so it
    // tells an answer given during the call from a later one.
    QPointer<AppState> self(this);
    PermissionManager::requestMicPermission([self, asking](bool granted) {
        if (!self) return;
        if (!granted) {
            self->micRefused();
        } else if (*asking) {
            self->beginDictation();
        } else {
            Log::write(QStringLiteral("Microphone access granted; hold the hotkey again to dictate"));
        }
    });
    *asking = false;
}

void AppState::beginDictation() {
    // AlreadyRecording and Started return here; only a failed start shows the error. overlayOwner_
    // takes the generation that the failed start bumped, so this error's own delayed hide may
    // close the overlay.
    if (beginCapture("startRecording") != Capture::Failed) return;
    // The user holding the key sees the overlay with the error, as after a result.
    setStatus(Status::error(recorderFailedMessage));
    services_.showOverlay();
    overlayOwner_ = generation_;
    hideOverlayAfterDelay(generation_);
}

void AppState::micRefused() {
    // Bumping the generation keeps a still-running older result from replacing this error.
    ++generation_;
    setStatus(Status::error(QStringLiteral("Microphone access denied")));
    PermissionManager::openMicSettings();
}

AppState::Capture AppState::beginCapture(const char* logLine) {
    const QString line = QString::fromLatin1(logLine);
    if (services_.isRecording()) {
        // The running recording keeps its audio and its saved volume.
        Log::write(line + QStringLiteral(" ignored: already recording"));
        return Capture::AlreadyRecording;
    }
    Log::write(line);
    services_.dimVolume();
    SoundFeedback::recordStart();
    services_.startRecorder();
    // The generation is bumped before the recorder is checked, so even a failed start makes every
    // older result stale.
    ++generation_;
    if (!services_.isRecording()) {
        Log::write(QStringLiteral("Recording did not start"));
        services_.restoreVolume();
        SoundFeedback::error();
        return Capture::Failed;
    }
    // The status, the overlay and its owner change only after the recorder is known to be running.
    setStatus(Status::recording());
    services_.showOverlay();
    overlayOwner_ = generation_;
    services_.prepareTranscription();
    return Capture::Started;
}

void AppState::cancelRecording() {
    // Only a recording still in the Recording status is cancelled. Its audio is discarded, no
    // sound plays and the generation is unchanged.
    if (status_.kind != Status::Kind::Recording) return;
    Log::write(QStringLiteral("cancelRecording (short tap)"));
    services_.stopRecorder();
    services_.restoreVolume();
    setStatus(Status::ready());
    services_.hideOverlay();
}

QByteArray AppState::endCapture(const char* logLine) {
    Log::write(QString::fromLatin1(logLine));
    services_.restoreVolume();
    SoundFeedback::recordStop();
    return services_.stopRecorder();
}

void AppState::stopAndProcess() {
    QByteArray wav = endCapture("stopAndProcess");
    Log::write(QStringLiteral("wav size: ") + QString::number(wav.size()));
    // The status is set without a generation check, because this is the current recording.
    setStatus(Status::transcribing());
    const quint64 generation = generation_;
    // The recording is handed on, never shared, so the upload can take its buffer.
    MainThread::post(this, [this, wav = std::move(wav), generation]() mutable {
        process(std::exchange(wav, QByteArray()), generation);
    });
}

std::optional<QString> AppState::appAwareMode() {
    // Only the "clean" mode is replaced by the app-aware choice; any other chosen mode is used as
    // it is.
    if (!settings_.appAwareContext() || settings_.activePolishMode() != QLatin1String("clean"))
        return std::nullopt;
    static const QHash<QString, QString> modes = [] {
        QHash<QString, QString> h;
        for (const auto& [bundleId, mode] : appAwareTable())
            h.insert(bundleId, mode);
        return h;
    }();
    const QString bundleId = services_.frontmostApplicationId();
    const auto found = modes.constFind(bundleId);
    // An empty or unlisted application id leaves the chosen mode in place.
    if (bundleId.isEmpty() || found == modes.constEnd()) return std::nullopt;
    Log::write(QStringLiteral("App-aware: ") + bundleId + QStringLiteral(u" \u2192 ") + found.value());
    return found.value();
}

QCoro::Task<> AppState::process(QByteArray wavData, quint64 generation) {
    if (recordedNothing(wavData)) {
        noSpeech(generation);
        co_return;
    }
    const double start = now();
    // The mode is fixed before the first await, from the application in front when processing
    // starts.
    const QString modeId = appAwareMode().value_or(settings_.activePolishMode());
    Log::write(QStringLiteral("Transcribing..."));

    QString transcript;
    std::exception_ptr failure;
    try {
        transcript = co_await services_.transcribe(std::move(wavData), transcriptionLanguage());
    } catch (...) {
        failure = std::current_exception();
    }
    // When quitting() holds, the coroutine ends here with no change to status, sound or overlay.
    if (quitting()) co_return;
    if (failure) {
        const QString description = describe(failure);
        Log::write(QStringLiteral("ERROR: ") + description);
        SoundFeedback::error();
        // Only the current generation shows the error, but every failure schedules its delayed
        // hide.
        setStatusFor(generation, Status::error(dictationErrorMessage(description)));
        hideOverlayAfterDelay(generation);
        co_return;
    }

    Log::write(QStringLiteral("RAW: ") + Utf8::firstCharacters(transcript, 80) + QStringLiteral("..."));
    if (transcript.trimmed().isEmpty()) {
        noSpeech(generation);
        co_return;
    }

    Log::write(QStringLiteral("Polishing [") + modeId + QStringLiteral("]..."));
    setStatusFor(generation, Status::polishing());
    // The second built-in mode is used when no mode from allModes has the chosen id.
    PolishMode mode = PolishMode::builtIn().at(1);
    for (const PolishMode& m : services_.allModes()) {
        if (m.id == modeId) {
            mode = m;
            break;
        }
    }

    QString finalText;
    try {
        finalText = co_await services_.polish(transcript, mode);
    } catch (...) {
        // A polish failure is not shown to the user: the raw transcript is pasted instead.
        if (quitting()) co_return;
        Log::write(QStringLiteral("Polish failed: ") + describe(std::current_exception()) +
                   QStringLiteral(", using raw text"));
        finalText = transcript;
    }

    Log::write(QStringLiteral("POLISHED: ") + Utf8::firstCharacters(finalText, 80) + QStringLiteral("..."));
    // Paste and history happen for every finished recording; only the status depends on the
    // generation.
    services_.paste(finalText);
    // The duration covers transcription and polishing, measured from the start of processing after
    // the empty-recording check.
    const double duration = now() - start;
    const int words = wordCount(finalText);
    services_.addToHistory(transcript, finalText, modeId, duration);
    SoundFeedback::done();
    setStatusFor(generation, Status::done(words, duration));
    Log::write(QStringLiteral("Done: ") + QString::number(words) + QStringLiteral("w in ") +
               oneDecimal(duration) + QStringLiteral("s"));
    hideOverlayAfterDelay(generation);
}

void AppState::noSpeech(quint64 generation) {
    setStatusFor(generation, Status::error(noSpeechMessage));
    SoundFeedback::error();
    hideOverlayAfterDelay(generation);
}

// Starts resultDisplay without waiting for it.
void AppState::hideOverlayAfterDelay(quint64 generation) {
    resultDisplay(generation);
}

// Example: the result of generation 5 shows at 0 s. At 2 s the overlay closes unless a newer start
// showed it (overlayOwner_ above 5). At 6 s the status becomes Ready if generation_ is still 5 and
// the status is Done or Error.
QCoro::Task<> AppState::resultDisplay(quint64 generation) {
    // Ended by a quit while it waits (the controller may be going too): it then touches nothing.
    const bool shown = co_await Platform::get<Clock>().sleepWithin(resultDisplays_, overlayHideDelay);
    if (!shown) co_return;
    // A newer recording owns the overlay from its start on; a newer start that
    // showed none (refused or failed) leaves it to this result.
    if (overlayOwner_ <= generation) services_.hideOverlay();
    const bool kept = co_await Platform::get<Clock>().sleepWithin(resultDisplays_, statusResetDelay);
    if (!kept) co_return;
    if (generation != generation_) co_return;
    if (status_.kind == Status::Kind::Done) setStatus(Status::ready());
    if (status_.kind == Status::Kind::Error) setStatus(Status::ready());
}

// Voice search

void AppState::startSearchRecording() {
    const Capture capture = beginCapture("startSearchRecording");
    if (capture == Capture::AlreadyRecording) return;
    // searchGeneration_ is taken even for a failed start, so an older search cannot replace the
    // error panel.
    searchGeneration_ = generation_;
    if (capture == Capture::Failed) {
        services_.setSearchPanelState(SearchPanelState::error(recorderFailedMessage));
        services_.showSearchPanel();
        // Ready replaces whatever status was showing, without the delayed display that dictation
        // uses.
        setStatus(Status::ready());
        return;
    }
    services_.setSearchPanelState(SearchPanelState::listening());
    services_.showSearchPanel();
}

void AppState::stopSearchAndProcess() {
    QByteArray wav = endCapture("stopSearchAndProcess");
    setStatus(Status::transcribing());
    // Search results show in the panel, so the recording overlay that beginCapture opened is
    // closed now.
    services_.hideOverlay();
    services_.setSearchPanelState(SearchPanelState::searching(QStringLiteral("Processing...")));
    const quint64 generation = generation_;
    MainThread::post(this, [this, wav = std::move(wav), generation]() mutable {
        performSearch(std::exchange(wav, QByteArray()), generation);
    });
}

// Every ending sets Ready through setStatusFor, and the panel changes only while this search owns
// it. Errors show the raw description rather than the short form from dictationErrorMessage.
QCoro::Task<> AppState::performSearch(QByteArray wavData, quint64 generation) {
    // The panel shows the newest voice search; an older one's answer or error
    // arriving late does not replace it.
    const auto ownsPanel = [this, generation] { return generation == searchGeneration_; };
    const auto noQuery = [this, generation, ownsPanel] {
        if (ownsPanel()) services_.showSearchError(noSpeechMessage);
        setStatusFor(generation, Status::ready());
    };
    if (recordedNothing(wavData)) {
        noQuery();
        co_return;
    }
    std::exception_ptr failure;
    try {
        const QString query = co_await services_.transcribe(std::move(wavData), transcriptionLanguage());
        Log::write(QStringLiteral("Search query: ") + query);
        if (query.trimmed().isEmpty()) {
            noQuery();
            co_return;
        }
        if (ownsPanel()) services_.setSearchPanelState(SearchPanelState::searching(query));
        const SearchResult result = co_await services_.search(query);
        SoundFeedback::done();
        if (ownsPanel()) services_.showSearchResult(result);
        setStatusFor(generation, Status::ready());
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A quit ends the error path with no sound or panel change; the success path has no such
    // check.
    if (quitting()) co_return;
    const QString description = describe(failure);
    Log::write(QStringLiteral("Search error: ") + description);
    SoundFeedback::error();
    if (ownsPanel()) services_.showSearchError(description);
    setStatusFor(generation, Status::ready());
}
