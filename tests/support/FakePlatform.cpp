/*
 * Fake platform services for tests: a clock that moves only when told, temporary folders, an
 * in-memory keychain, a keyboard watch, an audio input and more. The FakePlatform constructor
 * installs all of them into Platform, and the destructor resets Platform. Each clock sleep records
 * its length. In manual mode a sleep waits on the advanced signal until the clock reaches its end;
 * otherwise it moves the clock at once and yields one event-loop turn. The keychain answers from a
 * map, either at once or on the next turn. Audio captures record which one is running, so the test
 * can push bytes or a failure into it.
 */
#include "FakePlatform.h"

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/SignalWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

QCoro::Task<> FakeClock::sleep(double seconds) {
    sleeps.append(seconds);
    if (manual) {
        // The end time is fixed when the sleep starts, and every advanced signal checks it again.
        // So several small advances, or one that overshoots, both end the sleep.
        const double end = now_ + seconds;
        while (now_ < end)
            co_await qCoro(this, &FakeClock::advanced);
        co_return;
    }
    // When the clock is not manual, time jumps by the whole amount. The zero-length sleep still
    // goes back to the event loop, so other work runs before the caller resumes.
    now_ += seconds;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QCoro::Task<bool> FakeClock::sleepWithin(const QObject* context, double seconds) {
    sleeps.append(seconds);
    ++sleepingWithin;
    // The guard lowers sleepingWithin on every exit, including the early false return, so the
    // count shows only sleeps still in progress.
    const auto returned = qScopeGuard([this] { --sleepingWithin; });
    if (manual) {
        const double end = now_ + seconds;
        while (now_ < end) {
            SignalWait moved(this, &FakeClock::advanced, context);
            // A false result from the wait ends the sleep with false before the end time is
            // reached.
            if (!co_await moved) co_return false;
        }
        co_return true;
    }
    now_ += seconds;
    // A zero-delay single-shot timer, so the wait ends after one event-loop turn, with whatever
    // result SignalWait gives for context.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    SignalWait wait(&turn, &QTimer::timeout, context);
    co_return co_await wait;
}

TempLocations::TempLocations() {
    QDir().mkpath(root_.path() + QStringLiteral("/tmp"));
}

namespace {
// With deferred set, the callback runs from a zero-delay timer on the application object. read,
// write and remove then return before their done callback runs.
template <class F> void answer(bool deferred, F f) {
    if (deferred)
        QTimer::singleShot(0, QCoreApplication::instance(), f);
    else
        f();
}
} // namespace

void FakeKeychain::read(const QString& account, std::function<void(Result, const QString&)> done) {
    log.append(QStringLiteral("read ") + account);
    // A missing account reports NotFound only when outcome() is Ok. Any other outcome is passed on
    // as it is, and v is then an empty QString.
    const Result r = outcome() == Result::Ok && !items.contains(account) ? Result::NotFound : outcome();
    const QString v = items.value(account);
    answer(deferred, [done, r, v]() { done(r, v); });
}

void FakeKeychain::write(const QString& account, const QString& value, std::function<void(Result)> done) {
    log.append(QStringLiteral("write %1=%2").arg(account, value));
    const Result r = outcome();
    // The map changes only on Ok, so a forced failure leaves the stored items untouched.
    if (r == Result::Ok) items[account] = value;
    answer(deferred, [done, r]() { done(r); });
}

void FakeKeychain::remove(const QString& account, std::function<void(Result)> done) {
    log.append(QStringLiteral("remove ") + account);
    const Result r = outcome();
    if (r == Result::Ok) items.remove(account);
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
    if (handler_) handler_({KeyEvent::Type::FlagsChanged, f, keyCode, time});
}

void FakeKeyEventSource::keyDown(int keyCode, quint64 f) {
    if (handler_) handler_({KeyEvent::Type::KeyDown, f, keyCode, time});
}

void FakeKeyEventSource::keyUp(int keyCode, quint64 f) {
    if (handler_) handler_({KeyEvent::Type::KeyUp, f, keyCode, time});
}

class FakeCapture : public AudioInput::Capture {
  public:
    FakeCapture(FakeAudioInput& input, const AudioFormat& format) : input_(input), format_(format) {}
    ~FakeCapture() override {
        // Destroying the running capture clears running_, so deliver and fail on the input then do
        // nothing instead of reaching a destroyed capture.
        if (input_.running_ == this) input_.running_ = nullptr;
    }
    AudioFormat format() const override { return format_; }
    bool start(Chunk chunk, Ended ended, QString* error) override {
        // A non-empty startError makes every start fail and leaves running_ as it was.
        if (!input_.startError.isEmpty()) {
            if (error) *error = input_.startError;
            return false;
        }
        chunk_ = std::move(chunk);
        ended_ = std::move(ended);
        input_.running_ = this;
        return true;
    }
    void stop() override {
        if (input_.running_ != this) return;
        // Bytes held in heldBack go to the chunk callback as the capture stops, and heldBack is
        // left empty.
        if (!input_.heldBack.isEmpty()) deliver(std::exchange(input_.heldBack, QByteArray()));
        input_.running_ = nullptr;
    }
    void deliver(const QByteArray& bytes) { chunk_(bytes.constData(), bytes.size()); }
    void fail(const QString& reason) {
        // ended_ is cleared before it is called, so the end callback fires at most once per start.
        if (ended_) std::exchange(ended_, nullptr)(reason);
    }

  private:
    FakeAudioInput& input_;
    AudioFormat format_;
    Chunk chunk_;
    Ended ended_;
};

std::unique_ptr<AudioInput::Capture> FakeAudioInput::open(const QString& deviceId,
                                                          const AudioFormat& wanted) {
    opened.append(deviceId);
    for (const Device& d : devices)
        if (d.id == deviceId) return std::make_unique<FakeCapture>(*this, ownFormat.value_or(wanted));
    return nullptr;
}

void FakeAudioInput::deliver(const QByteArray& bytes) {
    if (running_) running_->deliver(bytes);
}

void FakeAudioInput::fail(const QString& reason) {
    if (running_) running_->fail(reason);
}

FakePlatform::FakePlatform()
    : clock(std::make_shared<FakeClock>()), locations(std::make_shared<TempLocations>()),
      keychain(std::make_shared<FakeKeychain>()), sounds(std::make_shared<FakeSoundPlayer>()),
      permissions(std::make_shared<FakePermissions>()), workspace(std::make_shared<FakeWorkspace>()),
      loginItem(std::make_shared<FakeLoginItem>()), keys(std::make_shared<FakeKeyEventSource>()),
      syntheticKeys(std::make_shared<FakeSyntheticKeys>()),
      fallback(std::make_shared<FakeKeystrokeFallback>()), notifier(std::make_shared<FakeNotifier>()),
      volume(std::make_shared<FakeOutputVolume>()), audioInput(std::make_shared<FakeAudioInput>()),
      layout(std::make_shared<FakeKeyboardLayout>()) {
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
    Platform::install<AudioInput>(audioInput);
    Platform::install<KeyboardLayout>(layout);
    // Native-format, user-scope QSettings then live under the temporary root's config folder, so
    // test settings never reach the user's.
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
