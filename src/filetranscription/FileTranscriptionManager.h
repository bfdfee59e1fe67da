#pragma once

#include <QObject>
#include <QString>

// The file-job controller with its floating panel.
class FileTranscriptionManager : public QObject {
    Q_OBJECT
public:
    static FileTranscriptionManager& shared();
    void processFile(const QString& path);
};
