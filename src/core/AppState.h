#pragma once

#include <QObject>
#include <QString>

class AudioRecorder;

// The dictation state and the controller of one dictation, from key down to
// pasted text. Main thread only.
class AppState : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { Loading, Ready, Recording, Transcribing, Polishing, Done, Error };
        Kind kind = Kind::Loading;
        int wordCount = 0;    // Done
        double duration = 0;  // Done, seconds
        QString message;      // Error

        static Status loading() { return {Kind::Loading}; }
        static Status ready() { return {Kind::Ready}; }
        static Status recording() { return {Kind::Recording}; }
        static Status transcribing() { return {Kind::Transcribing}; }
        static Status polishing() { return {Kind::Polishing}; }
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

    Status status() const { return status_; }
    void setStatus(const Status& s);
    QString statusText() const;

    void startRecording();
    void stopAndProcess();
    void cancelRecording();

signals:
    void statusChanged();

private:
    Status status_;
};
