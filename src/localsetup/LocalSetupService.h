#pragma once

#include "localsetup/SetupError.h"
#include "localsetup/SetupState.h"

#include "base/Http.h"
#include "base/ProcessRunner.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Installs, probes and starts the local engines: the Python environment with
// the local speech engine, and the Ollama server with its language model.
// Main thread only.
class LocalSetupService : public QObject {
    Q_OBJECT
  public:
    using SetupState = ::SetupState;
    using SetupStep = ::SetupStep;
    using SetupError = ::SetupError;

    static LocalSetupService& shared();
    // Takes the application-support folder from the platform once and creates it.
    explicit LocalSetupService(QObject* parent = nullptr);

    // --- Installer ---

    // Makes the requested engines ready, step by step; never fails: progress,
    // success and failure show only in state(). A call while a run is under
    // way is ignored. Callers need not keep the task: it runs to its end.
    QCoro::Task<> setupLocalMode(bool needsSTT, bool needsPolish);
    SetupState state() const { return state_; }

    // --- Locations and probes ---

    QString appSupportDir() const { return appSupportDir_; }
    QString venvDir() const;
    // Only composes the path; whether it exists is the caller's question.
    QString venvPythonPath() const;
    // Where the installer puts its own copy of Ollama.
    QString ollamaInstallDir() const;

    // First candidate that is an executable file.
    std::optional<QString> findPython() const;
    std::optional<QString> findOllama() const;
    bool isOllamaInstalled() const { return findOllama().has_value(); }
    // The environment's interpreter and its package installer are both there:
    // a venv made without the system's venv support has no pip3.
    bool isVenvReady() const;
    // The environment imports the speech engine.
    QCoro::Task<bool> isWhisperInstalled();
    // Where the installer builds a new environment before it takes the place
    // of venvDir(): one file system, so the move is a rename.
    QString venvStagingDir() const;
    // Whether the views may take the local speech engine as installed: the
    // interpreter at venvPythonPath() is there and has not failed the import
    // probe. The installer puts only an environment that passed the probe
    // there; one left half-made by an earlier version is found only by the
    // probe, so the first call that meets an interpreter not probed in this
    // process starts the probe in the background and announces the answer
    // with installChecked(). Until then the interpreter counts.
    bool isSpeechEngineInstalled();
    // What a dictation checks before it runs the engine: the same answer,
    // awaited after the probe when the interpreter in place was not probed
    // yet (a probe under way is awaited, not run again). While the installer
    // runs, its own probe speaks and the interpreter counts until then.
    QCoro::Task<bool> speechEngineMayRun();
    // Removes what a run stopped by a quit left in venvStagingDir(), when no
    // run is under way.
    void removeStagingLeftover();

    // True when the server answers its model list with status 200; false for
    // any other status and any failure. Never throws.
    QCoro::Task<bool> isOllamaRunning();
    // True when the server lists a model whose name begins with `model`.
    QCoro::Task<bool> isModelPulled(QString model = defaultModel());
    // Starts "ollama serve" in the background when the program is installed
    // and returns at once; the server is never tracked or stopped.
    void startOllamaDaemon();

    // Runs a program with stdout and stderr merged and returns its output as
    // text (bytes that are not UTF-8 become replacement characters; "Error:
    // ..." when it could not be launched). A child outliving the timeout is
    // stopped with its own children; what it wrote is returned. Every program
    // of the installer but tar runs through here.
    virtual QCoro::Task<QString> runProcess(QString program, QStringList arguments,
                                            double timeoutSeconds = 120);

    static QString defaultModel() { return QStringLiteral("qwen2.5:3b"); }

    // Where the Ollama program may be, in order of preference: the system's,
    // then the app's own copy (tests change it).
    QStringList ollamaCandidates;
    // The probes' idle timeout: the same as a default network request
    // elsewhere; and the time a probe may take in all.
    std::chrono::milliseconds probeTimeout{60000};
    std::chrono::milliseconds probeTimeLimit{120000};
    // The idle timeout and the time limit of each probe while waiting for a
    // started server: one that accepts and then hangs must not stretch the wait.
    std::chrono::milliseconds startProbeTimeout{2000};
    std::chrono::milliseconds startProbeTimeLimit{10000};
    // How long a dictation waits for the probe of the environment in place.
    std::chrono::milliseconds probeWaitLimit{20000};

  signals:
    // After every assignment of state(), also of an equal value.
    void stateChanged();
    // An import probe of the environment in place has answered.
    void installChecked();

  private:
    void publish(SetupState state);
    bool interpreterInPlace();
    // Starts the background probe of the environment in place unless one is under way.
    void probePlacedLater();
    void publish(SetupStep step) { publish(SetupState::installing(step)); }
    QCoro::Task<> setupWhisper();
    QCoro::Task<> buildEnvironment(QString python);
    QCoro::Task<bool> importsEngine(QString venv);
    QCoro::Task<> probePlacedEnvironment();
    void notePlaced(bool imports);
    QCoro::Task<> setupOllama();
    QCoro::Task<bool> probeRunning(HttpTimeouts timeouts);
    QCoro::Task<> waitForServer();
    QCoro::Task<> installOllama();
    QCoro::Task<> pullModel(QString model);
    QCoro::Task<ProcessResult> runMerged(QString program, QStringList arguments, double timeoutSeconds);

    QString appSupportDir_;
    SetupState state_ = SetupState::idle();
    bool running_ = false;
    // The import probe's answer for the environment in place, as last learnt.
    std::optional<bool> placedImports_;
    bool probingPlaced_ = false;
    // Counts what the installer learnt of the environment in place, so that a
    // background probe of an environment since replaced is not taken.
    quint64 placedNews_ = 0;
};
