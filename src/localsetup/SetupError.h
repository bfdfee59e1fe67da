#pragma once

#include "base/ServiceError.h"

#include <QString>

// Failures of the local engine installer; the description is what the
// installer's state shows, the diagnostic names the case for the log.
class SetupError : public ServiceError {
  public:
    enum class Case {
        pythonNotFound,
        venvFailed,
        whisperInstallFailed,
        ollamaDownloadFailed,
        ollamaInstallFailed,
        ollamaStartFailed,
        modelPullFailed,
    };

    static SetupError pythonNotFound() { return SetupError(Case::pythonNotFound); }
    static SetupError venvFailed() { return SetupError(Case::venvFailed); }
    static SetupError whisperInstallFailed() { return SetupError(Case::whisperInstallFailed); }
    static SetupError ollamaDownloadFailed() { return SetupError(Case::ollamaDownloadFailed); }
    static SetupError ollamaInstallFailed() { return SetupError(Case::ollamaInstallFailed); }
    static SetupError ollamaStartFailed() { return SetupError(Case::ollamaStartFailed); }
    // `body`: what the server answered.
    static SetupError modelPullFailed(const QString& body) { return SetupError(Case::modelPullFailed, body); }

    Case errorCase() const { return case_; }
    QString body() const { return body_; }
    QString diagnostic() const override;

  private:
    explicit SetupError(Case c, const QString& body = QString())
        : ServiceError(describe(c, body)), case_(c), body_(body) {}
    static QString describe(Case c, const QString& body);

    Case case_;
    QString body_;
};
