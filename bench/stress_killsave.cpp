// Crash safety of the stores the user keeps, proven by force: a child process
// saves the history, the custom modes or a setting again and again, and is
// killed with SIGKILL at a random moment. Afterwards every store must load and
// hold a whole generation, the old one or a newer one, never a mix; and the
// temporary files of the killed saves must be gone once a store is made anew
// (the next start).
//
//   stress_killsave [TRIALS=300]      TRIALS kills for each of the three stores;
//                                     prints "N trials: C corrupt, L lost, S stale"
//
// Exit status 0 only for 0 corrupt, 0 lost and 0 stale.
#include "base/JsonFileStore.h"
#include "core/AppSettings.h"
#include "core/PolishModeManager.h"
#include "core/TranscriptionHistory.h"
#include "platform/Locations.h"
#include "platform/Platform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <optional>

#include <csignal>
#include <sys/types.h>

namespace {

class DirLocations : public Locations {
  public:
    explicit DirLocations(QString dir) : dir_(std::move(dir)) {}
    QString appSupportDir() const override { return dir_; }
    QString tempDir() const override { return dir_ + QStringLiteral("/tmp"); }

  private:
    QString dir_;
};

constexpr int historyEntries = 300;
constexpr int modeCount = 60;
const QString padding(900, u'x');

QString marker(qint64 gen, int i) {
    return QStringLiteral("gen %1 item %2 ").arg(gen).arg(i) + padding;
}

// The generation a whole file holds; nullopt when it holds a mix or nothing whole.
std::optional<qint64> historyGeneration(const QList<TranscriptionEntry>& entries) {
    if (entries.size() != historyEntries) return std::nullopt;
    const qint64 gen = entries.first().polishedText.section(u' ', 1, 1).toLongLong();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].polishedText != marker(gen, historyEntries - 1 - i)) return std::nullopt;
    return gen;
}

std::optional<qint64> modesGeneration(const QList<PolishMode>& modes) {
    if (modes.size() != modeCount) return std::nullopt;
    const qint64 gen = modes.first().prompt.value_or(QString()).section(u' ', 1, 1).toLongLong();
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].prompt != marker(gen, i)) return std::nullopt;
    return gen;
}

QString payload(qint64 gen) {
    return QStringLiteral("%1:").arg(gen) + QString(20000, u'p') + QStringLiteral(":%1").arg(gen);
}

std::optional<qint64> settingsGeneration(const QString& path) {
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) return std::nullopt;
    const QString p = s.value(QStringLiteral("payload")).toString();
    const qint64 gen = p.section(u':', 0, 0).toLongLong();
    if (p != payload(gen)) return std::nullopt;
    return gen;
}

} // namespace

// The stores save after every change, so a whole generation must be made in
// memory and written by one save. The history and the modes are driven
// through their file layouts (the same encode and the same atomic store the
// app uses) rather than through add(), which saves each step.
namespace {
int saver(const QString& dir, const QString& store) {
    installUnavailablePlatform();
    Platform::install<Locations>(std::make_shared<DirLocations>(dir));
    if (store == QLatin1String("history")) {
        // Made once, like the app's store at start: removes stale saves and loads.
        TranscriptionHistory loaded;
        qint64 gen = loaded.entries().isEmpty() ? 0 : historyGeneration(loaded.entries()).value_or(0);
        JsonFileStore file(QString(), QStringLiteral("history.json"), TranscriptionHistory::maxFileBytes);
        std::puts("go");
        std::fflush(stdout);
        for (;;) {
            ++gen;
            QList<TranscriptionEntry> entries;
            for (int i = historyEntries - 1; i >= 0; --i)
                entries.append({QUuid::createUuid(), QDateTime::currentDateTimeUtc(), QString(),
                                marker(gen, i), QStringLiteral("clean"), 1, 4});
            file.save(TranscriptionHistory::encode(entries));
        }
    }
    if (store == QLatin1String("modes")) {
        PolishModeManager loaded;
        qint64 gen = loaded.customModes().isEmpty() ? 0 : modesGeneration(loaded.customModes()).value_or(0);
        JsonFileStore file(QString(), QStringLiteral("custom_modes.json"), PolishModeManager::maxFileBytes);
        std::puts("go");
        std::fflush(stdout);
        for (;;) {
            ++gen;
            QList<PolishMode> modes;
            for (int i = 0; i < modeCount; ++i)
                modes.append({QStringLiteral("m%1").arg(i), QStringLiteral("Mode"), QStringLiteral("⭐"),
                              marker(gen, i), false});
            file.save(PolishModeManager::encode(modes));
        }
    }
    // Settings: the app's own store over its file, one setting rewritten.
    const QString path = dir + QStringLiteral("/Brindlewave.conf");
    AppSettings settings(path);
    qint64 gen = settingsGeneration(path).value_or(0);
    std::puts("go");
    std::fflush(stdout);
    for (;;)
        settings.setValue(QStringLiteral("payload"), payload(++gen));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--child")) return saver(args[2], args[3]);

    const int trials = args.size() > 1 ? args[1].toInt() : 300;
    QTemporaryDir dir;
    installUnavailablePlatform();
    Platform::install<Locations>(std::make_shared<DirLocations>(dir.path()));
    const QStringList stores{QStringLiteral("history"), QStringLiteral("modes"), QStringLiteral("settings")};
    QHash<QString, qint64> lastSeen; // the generation the last check found
    int corrupt = 0, lost = 0, stale = 0;
    auto* rng = QRandomGenerator::global();

    for (int t = 0; t < trials * int(stores.size()); ++t) {
        const QString store = stores[t % stores.size()];
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path(), store});
        if (!p.waitForStarted() || !p.waitForReadyRead(30000)) {
            std::cerr << "child did not start\n";
            return 2;
        }
        QThread::usleep(rng->bounded(1, 200000)); // somewhere inside a save, or between two
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();

        // The next start: making the stores removes what the killed save left.
        {
            TranscriptionHistory history;
            PolishModeManager modes;
            AppSettings settings(dir.path() + QStringLiteral("/Brindlewave.conf"));
        }
        std::optional<qint64> gen;
        bool exists = true;
        if (store == QLatin1String("history")) {
            QFile f(dir.path() + QStringLiteral("/history.json"));
            exists = f.open(QIODevice::ReadOnly);
            const auto entries = exists ? TranscriptionHistory::decode(f.readAll()) : std::nullopt;
            if (entries) gen = historyGeneration(*entries);
        } else if (store == QLatin1String("modes")) {
            QFile f(dir.path() + QStringLiteral("/custom_modes.json"));
            exists = f.open(QIODevice::ReadOnly);
            const auto modes = exists ? PolishModeManager::decode(f.readAll()) : std::nullopt;
            if (modes) gen = modesGeneration(*modes);
        } else {
            exists = QFile::exists(dir.path() + QStringLiteral("/Brindlewave.conf"));
            if (exists) gen = settingsGeneration(dir.path() + QStringLiteral("/Brindlewave.conf"));
        }
        const qint64 before = lastSeen.value(store, 0);
        if (qEnvironmentVariableIsSet("STRESS_VERBOSE"))
            std::fprintf(stderr, "%s exists=%d gen=%lld before=%lld\n", qPrintable(store), exists,
                         gen.value_or(-1), before);
        if (!exists) {
            if (before > 0) ++lost; // a store that had content is gone
        } else if (!gen) {
            ++corrupt;
        } else if (*gen < before) {
            ++lost; // older than what was already on disk
        } else {
            lastSeen[store] = *gen;
        }
        // What killed saves left ("<name>.saving", QSaveFile temporary files) after the next start.
        const QStringList left =
            QDir(dir.path())
                .entryList({QStringLiteral("history.json.*"), QStringLiteral("custom_modes.json.*"),
                            QStringLiteral("Brindlewave.conf.*")},
                           QDir::Files | QDir::Hidden);
        for (const QString& name : left) {
            // QSettings' lock file (and the one QLockFile uses to take a stale lock over).
            if (name.contains(QLatin1String(".lock"))) continue;
            ++stale;
            std::cerr << "stale: " << qPrintable(name) << "\n";
            QFile::remove(dir.path() + u'/' + name);
        }
    }
    std::printf("%d kills (%d for each store): %d corrupt, %d lost, %d stale temporary files left\n",
                trials * int(stores.size()), trials, corrupt, lost, stale);
    QFile log(dir.path() + QStringLiteral("/debug.log"));
    const int removed =
        log.open(QIODevice::ReadOnly) ? int(log.readAll().count("Removed an unfinished save")) : 0;
    std::printf("temporary files of killed saves removed at the next start: %d\n", removed);
    std::printf("generations reached: history %lld, modes %lld, settings %lld\n", lastSeen.value("history"),
                lastSeen.value("modes"), lastSeen.value("settings"));
    return corrupt == 0 && lost == 0 && stale == 0 ? 0 : 1;
}
