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

bool FakeKeyEventSource::start(Mode m, int grabKeyCode, Handler h) {
    if ((m == Mode::Tap && failTap) || (m == Mode::Monitor && failMonitor)) return false;
    ++starts;
    running = true;
    mode = m;
    grabbed = m == Mode::Tap ? grabKeyCode : -1;
    handler_ = std::move(h);
    return true;
}

void FakeKeyEventSource::stop() {
    running = false;
    grabbed = -1;
    handler_ = nullptr;
}

bool FakeKeyEventSource::setGrabbedKey(int keyCode) {
    grabbed = keyCode;
    return true;
}

void FakeKeyEventSource::flags(quint64 f, int keyCode) {
    if (handler_) handler_({KeyEvent::Type::FlagsChanged, f, keyCode});
}

void FakeKeyEventSource::keyDown(int keyCode, quint64 f) {
    if (handler_) handler_({KeyEvent::Type::KeyDown, f, keyCode});
}

void FakeKeyEventSource::keyUp(int keyCode, quint64 f) {
    if (handler_) handler_({KeyEvent::Type::KeyUp, f, keyCode});
}

FakePlatform::FakePlatform()
    : clock(std::make_shared<FakeClock>()), locations(std::make_shared<TempLocations>()),
      keychain(std::make_shared<FakeKeychain>()), sounds(std::make_shared<FakeSoundPlayer>()),
      permissions(std::make_shared<FakePermissions>()), workspace(std::make_shared<FakeWorkspace>()),
      loginItem(std::make_shared<FakeLoginItem>()), keys(std::make_shared<FakeKeyEventSource>()),
      syntheticKeys(std::make_shared<FakeSyntheticKeys>()),
      fallback(std::make_shared<FakeKeystrokeFallback>()), notifier(std::make_shared<FakeNotifier>()),
      volume(std::make_shared<FakeOutputVolume>()) {
    Platform::install<Clock>(clock);
    Platform::install<Locations>(locations);
    Platform::install<Keychain>(keychain);
    Platform::install<SoundPlayer>(sounds);
    Platform::install<Permissions>(permissions);
    Platform::install<Workspace>(workspace);
    Platform::install<LoginItem>(loginItem);
    Platform::install<KeyEventSource>(keys);
    Platform::install<SyntheticKeys>(syntheticKeys);
    Platform::install<KeystrokeFallback>(fallback);
    Platform::install<Notifier>(notifier);
    Platform::install<OutputVolume>(volume);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       locations->root() + QStringLiteral("/config"));
    Log::resetLocation();
}

FakePlatform::~FakePlatform() {
    Platform::reset();
    Log::resetLocation();
}

QString FakePlatform::readLog() const {
    QFile f(locations->appSupportDir() + QStringLiteral("/debug.log"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList FakePlatform::logMessages() const {
    return messagesOf(readLog());
}

QStringList FakePlatform::messagesOf(const QString& log) {
    QStringList out;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return out;
}
