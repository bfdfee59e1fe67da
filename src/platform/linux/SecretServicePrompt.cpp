#include "platform/linux/SecretServicePrompt.h"

#include "base/MainThread.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kCompleted = QStringLiteral("Completed");
} // namespace

SecretServicePrompt::SecretServicePrompt(const QDBusConnection& bus, const QString& owner,
                                         const QString& path, QObject* parent, Done done)
    : QObject(parent), bus_(bus), owner_(owner), path_(path), done_(std::move(done)) {}

void SecretServicePrompt::show(const QDBusConnection& bus, const QString& owner,
                               const QDBusObjectPath& prompt, int limitMs, QObject* parent, Done done) {
    auto* self = new SecretServicePrompt(bus, owner, prompt.path(), parent, std::move(done));
    // Listening before asking, so an answer that comes at once is not missed.
    // The owner is a unique name, so the match needs no look-up of its own.
    if (!self->bus_.connect(owner, self->path_, kPromptInterface, kCompleted, self,
                            SLOT(completed(bool, QDBusVariant)))) {
        MainThread::post(self, [self] { self->finish(End::Failed); });
        return;
    }
    auto* gone =
        new QDBusServiceWatcher(owner, self->bus_, QDBusServiceWatcher::WatchForUnregistration, self);
    connect(gone, &QDBusServiceWatcher::serviceUnregistered, self, [self] { self->finish(End::Failed); });
    // A prompt that never completes would hold every later key write back.
    QTimer::singleShot(limitMs, self, [self] {
        if (!self->done_) return;
        QDBusMessage dismiss = QDBusMessage::createMethodCall(self->owner_, self->path_, kPromptInterface,
                                                              QStringLiteral("Dismiss"));
        self->bus_.send(dismiss);
        self->finish(End::Failed);
    });

    QDBusMessage call =
        QDBusMessage::createMethodCall(owner, self->path_, kPromptInterface, QStringLiteral("Prompt"));
    call << QString(); // no window to stack the prompt on: the app lives in the tray
    auto* asked = new QDBusPendingCallWatcher(self->bus_.asyncCall(call), self);
    connect(asked, &QDBusPendingCallWatcher::finished, self, [self](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) self->finish(End::Failed);
    });
}

void SecretServicePrompt::completed(bool dismissed, const QDBusVariant& result) {
    finish(dismissed ? End::Dismissed : End::Completed, result);
}

void SecretServicePrompt::finish(End end, const QDBusVariant& result) {
    if (!done_) return;
    Done done = std::move(done_);
    done_ = nullptr;
    bus_.disconnect(owner_, path_, kPromptInterface, kCompleted, this, SLOT(completed(bool, QDBusVariant)));
    deleteLater();
    done(end, result);
}
