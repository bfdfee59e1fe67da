#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// Announces a newer version from the maker's update feed, asked at launch at
// most once every 86,400 s. Main thread only.
class UpdateChecker : public QObject {
    Q_OBJECT
  public:
    static UpdateChecker& shared();
    // Takes the feed address from Endpoints and the running version from the build.
    explicit UpdateChecker(QObject* parent = nullptr);

    bool updateAvailable() const { return updateAvailable_; }
    // Both set only when the feed names a newer version.
    QString latestVersion() const { return latestVersion_; }
    QString downloadURL() const { return downloadURL_; }
    QString updateURL() const { return updateURL_; }
    QString currentVersion() const { return currentVersion_; }

    // The gated check: skipped when the last one started less than a day ago,
    // else one feed request; the start time is stored whatever the outcome.
    // Callers need not keep the task: it runs to its end.
    QCoro::Task<> checkForUpdate();
    // One fetch and comparison; failures are only logged.
    QCoro::Task<> performCheck();
    // The feed's download address when it is a web address, else the home page.
    void openDownloadPage();

    // True when `candidate` is a higher dotted version than `reference`. Each
    // piece is a whole signed 64-bit decimal; other pieces are dropped.
    static bool isNewer(const QString& candidate, const QString& reference);

  signals:
    // After each change of a published value: the version is announced before the flag.
    void changed();

  private:
    const QString updateURL_;
    const QString currentVersion_;
    bool updateAvailable_ = false;
    QString latestVersion_;
    QString downloadURL_;
};
