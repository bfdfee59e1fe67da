#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Installs, probes and starts the local engines: the Python environment for
// local speech-to-text and the Ollama server. Main thread only.
class LocalSetupService : public QObject {
    Q_OBJECT
  public:
    static LocalSetupService& shared();
    // Takes the application-support folder from the platform once and creates it.
    explicit LocalSetupService(QObject* parent = nullptr);

    QString appSupportDir() const { return appSupportDir_; }
    QString venvDir() const;
    // Only composes the path; whether it exists is the caller's question.
    QString venvPythonPath() const;

    // First candidate that is an executable file.
    std::optional<QString> findPython() const;
    std::optional<QString> findOllama() const;

    // True when the server answers its model list with status 200; false for
    // any other status and any failure. Never throws.
    QCoro::Task<bool> isOllamaRunning();
    // Starts "ollama serve" in the background when the program is installed
    // and returns at once; the server is never tracked or stopped.
    void startOllamaDaemon();

    // Runs a program with stdout and stderr merged and returns its output as
    // text ("" when not UTF-8, "Error: ..." when it could not be launched).
    // A child outliving the timeout is stopped; what it wrote is returned.
    QCoro::Task<QString> runProcess(QString program, QStringList arguments, double timeoutSeconds = 120);

    // Where the Ollama program may be installed, in order of preference (tests change it).
    QStringList ollamaCandidates{QStringLiteral("/usr/local/bin/ollama"), QStringLiteral("/usr/bin/ollama")};
    // The probe's idle timeout: the same as a default network request elsewhere.
    std::chrono::milliseconds probeTimeout{60000};

  private:
    QString appSupportDir_;
};
