#include "FakePlatform.h"

#include "base/Log.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

QCoro::Task<> FakeClock::sleep(double seconds) {
    sleeps.append(seconds);
    if (manual) {
        const double end = now_ + seconds;
        while (now_ < end)
            co_await qCoro(this, &FakeClock::advanced);
        co_return;
    }
    now_ += seconds;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

TempLocations::TempLocations() {
    QDir().mkpath(root_.path() + QStringLiteral("/tmp"));
}

namespace {
template <class F> void answer(bool deferred, F f) {
    if (deferred)
        QTimer::singleShot(0, QCoreApplication::instance(), f);
    else
        f();
}
} // namespace

void FakeKeychain::read(const QString& account, std::function<void(Result, const QString&)> done) {
    log.append(QStringLiteral("read ") + account);
    const Result r = !available ? Result::Failed : items.contains(account) ? Result::Ok : Result::NotFound;
    const QString v = items.value(account);
    answer(deferred, [done, r, v]() { done(r, v); });
}

void FakeKeychain::write(const QString& account, const QString& value, std::function<void(Result)> done) {
    log.append(QStringLiteral("write %1=%2").arg(account, value));
    if (available) items[account] = value;
    const Result r = available ? Result::Ok : Result::Failed;
    answer(deferred, [done, r]() { done(r); });
}

void FakeKeychain::remove(const QString& account, std::function<void(Result)> done) {
    log.append(QStringLiteral("remove ") + account);
    if (available) items.remove(account);
    const Result r = available ? Result::Ok : Result::Failed;
    answer(deferred, [done, r]() { done(r); });
}

FakePlatform::FakePlatform()
    : clock(std::make_shared<FakeClock>()), locations(std::make_shared<TempLocations>()),
      keychain(std::make_shared<FakeKeychain>()), sounds(std::make_shared<FakeSoundPlayer>()),
      permissions(std::make_shared<FakePermissions>()), workspace(std::make_shared<FakeWorkspace>()),
      loginItem(std::make_shared<FakeLoginItem>()) {
    Platform::install<Clock>(clock);
    Platform::install<Locations>(locations);
    Platform::install<Keychain>(keychain);
    Platform::install<SoundPlayer>(sounds);
    Platform::install<Permissions>(permissions);
    Platform::install<Workspace>(workspace);
    Platform::install<LoginItem>(loginItem);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       locations->root() + QStringLiteral("/config"));
    Log::resetLocation();
}

FakePlatform::~FakePlatform() {
    Log::resetLocation();
}

QString FakePlatform::readLog() const {
    QFile f(locations->appSupportDir() + QStringLiteral("/debug.log"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList FakePlatform::logMessages() const {
    QStringList out;
    for (const QString& line : readLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return out;
}
