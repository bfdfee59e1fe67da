#include "localsetup/UpdateChecker.h"

#include "base/Log.h"
#include "platform/Endpoints.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QUrl>

UpdateChecker& UpdateChecker::shared() {
    static UpdateChecker* instance = new UpdateChecker();
    return *instance;
}

void UpdateChecker::checkForUpdate() {
    if (Endpoints::get().updateFeed.isEmpty()) {
        Log::write(QStringLiteral("UpdateChecker: no update feed configured, check skipped"));
        return;
    }
    Log::write(QStringLiteral("UpdateChecker: update check is not available yet"));
}

void UpdateChecker::openDownloadPage() {
    const QString target = downloadUrl_.isEmpty() ? Endpoints::get().homePage : downloadUrl_;
    const QUrl url(target);
    if (target.isEmpty() || !url.isValid()) return;
    Platform::get<Workspace>().openUrl(url);
}
