#pragma once

#include "base/LogRun.h"
#include "engines/Providers.h"
#include "filetranscription/FileTranscriptionError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Turns one file into text (documents are read, audio and video are
// compressed by ffmpeg and sent to speech-to-text), stores the text beside the
// file, and summarises or answers questions about a transcript.
//
// Every media job and every .docx unpacking gets its own private temporary
// folder (owner-only, under the platform's temporary folder), so overlapping
// jobs never share files. A job's folder is removed when the job succeeds; the
// folder of a failed job stays until the next job starts. While a process
// keeps a folder it holds a lock on it, so that a launch can tell the folders
// that earlier runs left (a quit or a crash mid-job) from those in use.
class JobFolder;

class FileTranscriptionService {
  public:
    static FileTranscriptionService& shared();

    // Compressed audio larger than this goes to the cloud service in pieces.
    static constexpr qint64 maxChunkSize = 25165824;
    static const QStringList& documentExtensions();

    // Fails with FileTranscriptionError, NetworkError or std::runtime_error
    // (a program that cannot start, an unreadable file).
    QCoro::Task<QString> transcribe(QString filePath);
    // Writes the transcript beside the source. When it could not, the reason
    // ("No space left on device"), which is logged with the path as well.
    [[nodiscard]] std::optional<QString> saveTranscript(const QString& filePath, const QString& transcript);

    // Fall back to "" / "No API key" / "Parse error"; transport errors and
    // replies that are not JSON are thrown.
    QCoro::Task<QString> summarize(QString transcript);
    QCoro::Task<QString> askQuestion(QString transcript, QString question);

    // Documents ("pdf", "docx").
    QCoro::Task<QString> extractText(QString filePath, QString ext);
    QCoro::Task<QString> extractPDFText(QString filePath);
    QCoro::Task<QString> extractDocxText(QString filePath);

    // Idle timeouts of the requests and the time each may take in all, well
    // above what a working peer needs (tests shorten them): an upload of 24 MB
    // on a slow line; a summary or an answer about a long transcript from the
    // cloud model and from the local one.
    std::chrono::milliseconds groqTimeout{120000};
    std::chrono::milliseconds groqTimeLimit{1800000};
    std::chrono::milliseconds anthropicTimeout{30000};
    std::chrono::milliseconds anthropicTimeLimit{300000};
    std::chrono::milliseconds ollamaTimeout{60000};
    std::chrono::milliseconds ollamaTimeLimit{600000};

    // "/a/talk.m4a" -> "/a/talk.txt".
    static QString transcriptPath(const QString& sourcePath);
    // Where the private job folders are made.
    static QString temporaryBase();
    // Removes the job folders in temporaryBase() that no running process
    // holds: those of this user only, never through a link. Gives how many.
    static int removeFoldersOfEarlierRuns();

  private:
    // The engine of the chosen provider, once what it needs is there: its
    // key, or an interpreter for the run on this machine.
    std::unique_ptr<SpeechToText> speechEngine(const Provider& provider, const QString& audioPath);
    QCoro::Task<QString> transcribeUpload(SpeechToText& engine, QByteArray data, QString fileName);
    QCoro::Task<QString> transcribeChunked(SpeechToText& engine, QString inputPath, QString jobDir);
    QCoro::Task<QString> transcribeLocal(SpeechToText& engine, QString audioPath);
    void cleanup(JobFolder& job);

    // Sends one request to the model "polishProvider" selects and returns the
    // answer text, or an empty optional when the reply holds none;
    // `withoutKey` when the cloud model's key is not set.
    QCoro::Task<std::optional<QString>> askModel(QString system, QString user, QString withoutKey);

    // A job folder and the descriptor whose lock says it is in use.
    struct HeldFolder {
        QString path;
        int lock = -1;
    };
    HeldFolder makeFolder(const QString& prefix);
    void keepUntilNextJob(HeldFolder folder);
    static void removeHeld(HeldFolder folder);
    void removeLeftovers();

    QMutex mutex_;
    QList<HeldFolder> leftovers_;
    // Each job's path: a flood of handed-over links is counted, as their links are.
    LogRun started_{QStringLiteral("FileTranscription")};
    friend class JobFolder;
    friend class TestFileTranscriptionRealTools;
};
