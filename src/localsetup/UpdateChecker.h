#pragma once

#include <QObject>
#include <QString>

// Announces a newer version from the maker's update feed.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static UpdateChecker& shared();
    bool updateAvailable() const { return updateAvailable_; }
    QString latestVersion() const { return latestVersion_; }
    // Returns at once; failures are only logged.
    void checkForUpdate();
    void openDownloadPage();

signals:
    void changed();

private:
    bool updateAvailable_ = false;
    QString latestVersion_;
    QString downloadUrl_;
};
