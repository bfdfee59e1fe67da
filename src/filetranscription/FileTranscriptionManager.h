#pragma once

#include "base/Allowance.h"
#include "base/LogRun.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The file-job controller: runs a job (text of the file, the transcript file
// beside it, the summary), publishes its state for the file panel, owns the
// panel, and keeps the question-and-answer chat about the last transcript.
// Main thread only.
class FileTranscriptionManager : public QObject {
    Q_OBJECT
  public:
    struct State {
        enum class Kind { Transcribing, Ready, Hidden, Summarizing };
        Kind kind = Kind::Hidden;
        QString fileName;   // Transcribing
        QString transcript; // Ready ("Error: ..." after a failure)
        QString summary;    // Ready
        QString filePath;   // Ready
        QString notSaved;   // Ready: why the transcript file could not be written; empty when it was
        // Ready: why the summary of a transcript that could not be written
        // failed; that transcript stays in `transcript`, since it is nowhere else.
        QString summaryFailure;

        static State transcribing(const QString& name) {
            return {Kind::Transcribing, name, {}, {}, {}, {}, {}};
        }
        static State ready(const QString& t, const QString& s, const QString& path,
                           const QString& notSaved = {}, const QString& summaryFailure = {}) {
            return {Kind::Ready, {}, t, s, path, notSaved, summaryFailure};
        }
        static State hidden() { return {}; }
        static State summarizing() { return {Kind::Summarizing, {}, {}, {}, {}, {}, {}}; }
        bool operator==(const State& o) const {
            return kind == o.kind && fileName == o.fileName && transcript == o.transcript &&
                   summary == o.summary && filePath == o.filePath && notSaved == o.notSaved &&
                   summaryFailure == o.summaryFailure;
        }
    };
    struct ChatMessage {
        QString role; // "user" or "assistant"
        QString text;
        bool operator==(const ChatMessage& o) const { return role == o.role && text == o.text; }
    };

    static FileTranscriptionManager& shared();
    explicit FileTranscriptionManager(QObject* parent = nullptr);
    ~FileTranscriptionManager() override;

    State state() const { return state_; }
    QList<ChatMessage> chatMessages() const { return chat_; }

    // Starts a job for the file at the absolute path and shows the panel at
    // once; while another job runs, the file waits until the jobs before it end.
    void processFile(const QString& path);
    // How many files wait for their jobs to start.
    int waitingCount() const { return int(waiting_.size()); }
    // Adds the question to the chat and asks about the current transcript;
    // ignored while there is none.
    void askQuestion(const QString& question);
    void show();
    void hide();

    QWidget* panel() const { return panel_; }

  signals:
    void stateChanged();
    void chatMessagesChanged();

  private:
    // Starts the first file waiting once the allowance of starts has one.
    QCoro::Task<> startNext();
    void startJob(const QString& path);
    QCoro::Task<> runJob(QString path);
    QCoro::Task<> runSteps(QString path);
    // The step's text; nothing once its failure has ended the job. `transcript`:
    // the one the summary is made of, shown after a failure when `notSaved` says
    // it could not be written.
    QCoro::Task<std::optional<QString>> orFail(QCoro::Task<QString> step, QString path, QString notSaved,
                                               QString transcript);
    QCoro::Task<> runQuestion(QString question, QString transcript, quint64 job);
    void setState(const State& s);
    void appendChat(const ChatMessage& m);
    void fail(const QString& diagnostic, const QString& description, const QString& path,
              const QString& notSaved, const QString& transcript);

    State state_;
    QList<ChatMessage> chat_;
    QString currentTranscript_;
    QPointer<QWidget> panel_;
    bool running_ = false;
    // From aboutToQuit on: a step the quit ended tells nothing, and no job starts.
    bool quitting_ = false;
    QStringList waiting_;
    // Jobs that end at once (links to files that are not there, handed over
    // nonstop) start no faster than a person hands files over; each sounds
    // and brings the panel forward.
    Allowance starts_{8, 0.25};
    // Counts the jobs: an answer to a question about an earlier file is dropped.
    quint64 job_ = 0;
    // A flood of handed-over links ends in a flood of failed jobs: counted.
    LogRun failed_{QStringLiteral("File transcription error")};
};
