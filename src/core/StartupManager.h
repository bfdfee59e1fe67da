#pragma once

#include "base/LogRun.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Owns the launch sequence (one second after creation) and receives the
// brindlewave:// requests. Main thread only.
class StartupManager : public QObject {
    Q_OBJECT
  public:
    // What the launch sequence calls; tests replace each step.
    struct Steps {
        std::function<QCoro::Task<>()> waitForSettings; // the service keys are loaded
        std::function<bool()> accessibilityGranted;
        std::function<bool()> micPermissionGranted;
        std::function<void()> connectHotkey; // installs the five hotkey callbacks
        std::function<void()> startHotkey;
        std::function<void()> installQuickActions;
        std::function<void()> removeInstallLeftovers; // what a quit during a local install left
        std::function<void()> removeJobLeftovers;     // the folders a quit during a file job left
        std::function<bool()> registerUrlScheme;      // the desktop entry and the scheme's handler
        std::function<void()> setReady;
        std::function<void()> checkForUpdate;
        std::function<QString()> polishProvider;
        std::function<bool()> hasCompletedOnboarding;
        std::function<QCoro::Task<bool>()> isOllamaRunning;
        std::function<void()> startOllamaDaemon;
        std::function<void()> showOnboarding; // the setup wizard in its floating panel
        std::function<void(const QString& path)> processFile;
        // How many files given to processFile wait for their jobs to start.
        std::function<int()> filesWaiting;
    };
    // Files waiting for their jobs at most, those held here included: past
    // them a link from a later launch is answered that there is no room.
    static constexpr int kMaxWaitingFiles = 500;
    // The composition root sets how the real steps are made before the first shared().
    static void setDefaultSteps(std::function<Steps()> factory);
    static StartupManager& shared();
    explicit StartupManager(Steps steps, QObject* parent = nullptr);

    // A request from the URL scheme; held until the handler is registered.
    void receiveURL(const QString& url);
    // Parses one request and hands its path to the file job.
    void handleURL(const QString& url);

    bool urlHandlerRegistered() const { return urlHandlerRegistered_; }
    // Whether one more link fits in the files waiting.
    bool hasRoom() const { return filesNotStarted() < kMaxWaitingFiles; }
    // The links held here and the files waiting for their jobs.
    int filesNotStarted() const;

  signals:
    void startupFinished();

  private:
    void performStartup();
    void setupURLHandler();
    // Writes "URL received: " for `url`, unless a flood of links has it
    // counted instead (LogRun); false when it only counted it.
    bool logReceived(const QString& url);
    // One line at a quit for the files whose jobs never started.
    void logNotStarted() const;

    Steps steps_;
    bool urlHandlerRegistered_ = false;
    QStringList pendingURLs_;
    int handingOn_ = 0; // files on their way to processFile, after the current event
    LogRun received_{QStringLiteral("URL received")};
};
