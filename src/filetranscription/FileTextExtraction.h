#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

// The file job's reading of its sources: the text of PDF and .docx documents,
// and the sound of media files compressed by ffmpeg and cut into pieces.
// Blocking reads run on the job's own threads, programs through the process
// runner, so the main thread stays free. Failures: FileTranscriptionError,
// SystemError (a program that cannot start, an unreadable file).
namespace FileTextExtraction {
// The length of a piece of audio, in seconds.
constexpr int chunkSeconds = 300;
// The most of a .docx's "word/document.xml" that is unpacked and read: tens
// of MB of XML are far beyond any real document.
constexpr qint64 maxDocumentPartSize = 32 * 1024 * 1024;
// Threads of the job's own pool for document reads.
constexpr int workerThreads = 2;
// The extensions compressed without their picture ("-vn").
const QStringList& videoExtensions();
// Lower-cased text after the last dot of the last path component.
QString extensionOf(const QString& path);

// The text of every page, a line feed after each; a PDF without text fails.
QCoro::Task<QString> pdfText(QString filePath);
// The gathered text of "word/document.xml", unpacked into `jobDir`; the
// caller judges an empty text and removes the folder.
QCoro::Task<QString> docxText(QString filePath, QString jobDir);
// The source's sound as "compressed.mp3" in `jobDir` (mono, 16 kHz, 48 kbit/s); its path.
QCoro::Task<QString> compress(QString filePath, QString jobDir);
// "chunk_<n>.mp3" pieces of the file's audio in `jobDir`, in order.
QCoro::Task<QStringList> split(QString inputPath, QString jobDir);
// A whole file, read on the job's threads.
QCoro::Task<QByteArray> readOffMainThread(QString path);

// At quit: the PDF reads under way stop at their next page, and the job's
// threads are waited for, up to `limit`. False when one is still busy then:
// the libraries it is inside must not be torn down under it.
bool stopReads(std::chrono::milliseconds limit);
} // namespace FileTextExtraction
