#pragma once

#include "base/JsonFileStore.h"
#include "base/SerialWorker.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>

// One completed dictation.
struct TranscriptionEntry {
    QUuid id;
    QDateTime timestamp;
    QString rawText;
    QString polishedText;
    QString mode;
    double duration = 0;
    int wordCount = 0;
};

// Words are the non-empty pieces of a text cut at every U+0020 space;
// line breaks and tabs do not separate words.
int wordCount(const QString& text);

// The dictation history, kept in history.json in the application-support
// folder: newest first, at most 500 entries after an add. Main thread only.
class TranscriptionHistory : public QObject {
    Q_OBJECT
  public:
    static constexpr int maxEntries = 500;
    // A larger history.json is not read (500 long dictations stay far below it).
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;
    static TranscriptionHistory& shared();
    // Loads the file at `path` (empty: history.json in the application-support folder).
    explicit TranscriptionHistory(const QString& path = QString(), QObject* parent = nullptr);

    ~TranscriptionHistory() override;

    const QList<TranscriptionEntry>& entries() const { return entries_; }
    // Both change the history at once and write the file behind, in order; a
    // write overtaken by a newer one is skipped. The app's quit waits for them.
    void add(const QString& raw, const QString& polished, const QString& mode, double duration);
    void clear();
    // Returns once every change so far is written (or failed to be).
    void flush();

    // Summed in 64 bits: a hand-edited file may hold any counts.
    qint64 todayWordCount() const;
    qint64 totalWordCount() const;
    int totalCount() const { return static_cast<int>(entries_.size()); }

    QString path() const { return file_.path(); }

    // The file's layout, both ways (decode: nullopt for a file that is not a history).
    static std::optional<QList<TranscriptionEntry>> decode(const QByteArray& json);
    // decode() through a whole JSON document, whatever the layout (decode()
    // reads the layout encode() writes directly).
    static std::optional<QList<TranscriptionEntry>> decodeAnyLayout(const QByteArray& json);
    static QByteArray encode(const QList<TranscriptionEntry>& entries);

  signals:
    void entriesChanged();

  private:
    void save();
    JsonFileStore file_; // written only by writer_ once loaded
    QList<TranscriptionEntry> entries_;
    std::atomic<quint64> saveRequests_{0};
    SerialWorker writer_; // writes keep the order of the changes
};
