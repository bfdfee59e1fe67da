#pragma once

#include "core/AppStateServices.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

class AppSettings;

// The dictation state and the controller of one dictation, from key down to
// pasted text, plus the voice-search steps. Main thread only.
//
// Every recording gets a generation number. The steps that run after an await
// (status changes, the overlay hide and the reset to ready) belong to the
// recording that started them and leave the status alone once a newer recording
// has begun; the older dictation still pastes and stores its text.
class AppState : public QObject {
    Q_OBJECT
  public:
    struct Status {
        enum class Kind { Loading, Ready, Recording, Transcribing, Polishing, Done, Error };
        Kind kind = Kind::Loading;
        int wordCount = 0;   // Done
        double duration = 0; // Done, seconds
        QString message;     // Error

        static Status loading() { return {Kind::Loading, 0, 0, {}}; }
        static Status ready() { return {Kind::Ready, 0, 0, {}}; }
        static Status recording() { return {Kind::Recording, 0, 0, {}}; }
        static Status transcribing() { return {Kind::Transcribing, 0, 0, {}}; }
        static Status polishing() { return {Kind::Polishing, 0, 0, {}}; }
        static Status done(int words, double seconds) { return {Kind::Done, words, seconds, {}}; }
        static Status error(const QString& text) { return {Kind::Error, 0, 0, text}; }

        // Same case and equal payloads.
        bool operator==(const Status& o) const {
            if (kind != o.kind) return false;
            if (kind == Kind::Done) return wordCount == o.wordCount && duration == o.duration;
            if (kind == Kind::Error) return message == o.message;
            return true;
        }
    };

    static AppState& shared();
    explicit AppState(AppStateServices services, AppSettings& settings, QObject* parent = nullptr);

    Status status() const { return status_; }
    void setStatus(const Status& s);
    QString statusText() const;

    // Whether the controller's recorder is capturing; key-ups are acted on only then.
    bool isRecording() const { return services_.isRecording(); }

    void startRecording();
    void stopAndProcess();
    void cancelRecording();

    void startSearchRecording();
    void stopSearchAndProcess();

    // Bundle identifier -> built-in mode id, used while the active mode is "clean".
    static const QList<QPair<QString, QString>>& appAwareTable();
    // The status message for a failed transcription's description.
    static QString dictationErrorMessage(const QString& description);

  signals:
    void statusChanged();

  private:
    enum class Capture { Started, AlreadyRecording, Failed };
    // The common start of a dictation and a voice search.
    Capture beginCapture(const char* logLine);
    // The common end: the recorder's WAV bytes.
    QByteArray endCapture(const char* logLine);
    void beginDictation();
    void micRefused();
    QCoro::Task<> process(QByteArray wavData, quint64 generation);
    // The end of a dictation that heard nothing: an empty transcript, or a
    // recording without samples, which is never sent.
    void noSpeech(quint64 generation);
    QCoro::Task<> performSearch(QByteArray wavData, quint64 generation);
    std::optional<QString> appAwareMode();
    std::optional<QString> transcriptionLanguage() const;
    void hideOverlayAfterDelay(quint64 generation);
    QCoro::Task<> resultDisplay(quint64 generation);
    // Sets the status only while `generation` is the newest recording.
    void setStatusFor(quint64 generation, const Status& s);
    // From aboutToQuit on: a request the quit ended then pastes, plays and shows nothing.
    bool quitting() const { return !resultDisplays_; }

    AppStateServices services_;
    AppSettings& settings_;
    Status status_;
    quint64 generation_ = 0;       // of the newest recording
    quint64 searchGeneration_ = 0; // of the newest voice search, which owns the panel
    quint64 overlayOwner_ = 0;     // of the newest recording that showed the overlay
    // The context of the result displays' waits: gone at quit (and with the
    // controller), which ends them there.
    QObject* resultDisplays_ = nullptr;
};
