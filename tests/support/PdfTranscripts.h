#pragma once

#include "TaskRunner.h"
#include "filetranscription/FileTranscriptionService.h"

#include <QChar>
#include <QHash>
#include <QString>

#include <algorithm>

// What a user gets from the PDFs of a test, each read once through the file
// job's document road.
class PdfTranscripts {
  public:
    // The text of the PDF at `path`; empty where the job failed (with a warning).
    QString of(const QString& path) {
        if (!texts_.contains(path)) {
            const auto out = runTask(FileTranscriptionService::shared().transcribe(path));
            if (!out.ok()) qWarning("%s: %s", qPrintable(path), qPrintable(out.errorText()));
            texts_.insert(path, out.ok() ? *out.value : QString());
        }
        return texts_.value(path);
    }

  private:
    QHash<QString, QString> texts_;
};

inline bool hasRightToLeftLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; });
}
