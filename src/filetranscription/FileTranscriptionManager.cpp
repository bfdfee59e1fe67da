#include "filetranscription/FileTranscriptionManager.h"

#include "core/Log.h"

FileTranscriptionManager& FileTranscriptionManager::shared() {
    static FileTranscriptionManager* instance = new FileTranscriptionManager();
    return *instance;
}

void FileTranscriptionManager::processFile(const QString& path) {
    Log::write(QStringLiteral("FileTranscription: file transcription is not available yet: ") + path);
}
