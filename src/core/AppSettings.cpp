/*
 * Keeps persistent settings in one QSettings store behind a mutex, and the three service keys in
 * an in-memory map backed by the keychain. setValue skips unchanged values and emits changed after
 * unlocking. Key writes update the map at once and join a queue that pumpKeyWrites runs one
 * keychain job at a time. loadKeys fills the map from the keychain, or moves over a copy left in
 * the store.
 */
#include "core/AppSettings.h"

#include "base/FileTree.h"
#include "base/Log.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"

#include <QPointer>
#include <QTimer>

AppSettings& AppSettings::shared() {
    static AppSettings* instance = new AppSettings();
    return *instance;
}

AppSettings::AppSettings(QObject* parent)
    : QObject(parent),
      settings_(std::make_unique<QSettings>(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"))) {
    removeUnfinishedSaves();
}

AppSettings::AppSettings(const QString& path, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {
    removeUnfinishedSaves();
}

void AppSettings::removeUnfinishedSaves() const {
    // QSettings writes the file through QSaveFile, whose temporary file a kill
    // leaves beside the file written ("Brindlewave.conf.XXXXXX", beside the
    // file a link names); its lock file is QLockFile's to take over. The store
    // is made once, in the one instance, before any setting is written.
    FileTree::removeUnfinishedSaves(FileTree::saveTarget(settings_->fileName()), false);
}

AppSettings::~AppSettings() = default;

const QList<Language>& AppSettings::languages() {
    static const QList<Language> table = {
        {QStringLiteral("auto"), QStringLiteral("Auto-Detect")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
    };
    return table;
}

const QStringList& AppSettings::keyNames() {
    static const QStringList names = {QStringLiteral("groqApiKey"), QStringLiteral("anthropicApiKey"),
                                      QStringLiteral("braveApiKey")};
    return names;
}

// Several codes share a name: 0, 59 and 62 all give "Control", and any code not listed gives
// "Key". The default hotkey code 59 gives "Control".
QString AppSettings::hotkeyNameFor(int code) {
    switch (code) {
    case 0:
    case 59:
    case 62:
        return QStringLiteral("Control");
    case 96:
        return QStringLiteral("F5");
    case 97:
        return QStringLiteral("F6");
    case 100:
        return QStringLiteral("F8");
    case 101:
        return QStringLiteral("F9");
    default:
        return QStringLiteral("Key");
    }
}

// Only "Control" is shortened: 59 gives "Ctrl", and 96 stays "F5".
QString AppSettings::hotkeyShortFor(int code) {
    const QString name = hotkeyNameFor(code);
    return name == QLatin1String("Control") ? QStringLiteral("Ctrl") : name;
}

QVariant AppSettings::value(const QString& key, const QVariant& fallback) const {
    QMutexLocker lock(&mutex_);
    return settings_->value(key, fallback);
}

// changed is emitted after the lock is released, so a slot can call value() on this object without
// blocking on the non-recursive mutex.
void AppSettings::setValue(const QString& key, const QVariant& v) {
    {
        QMutexLocker lock(&mutex_);
        if (settings_->contains(key)) {
            // Read back from the file, a value is text: 96 and "96" are the same setting.
            const QVariant old = settings_->value(key);
            // Lists are left out of the text comparison and count as equal only when == says so.
            // Example: the file holds "96" and v is the int 96; the strings match, so nothing is
            // written and nothing is emitted.
            const bool asText = old.typeId() == QMetaType::QString && v.canConvert<QString>() &&
                                v.typeId() != QMetaType::QStringList && v.typeId() != QMetaType::QVariantList;
            if (old == v || (asText && old.toString() == v.toString())) return;
        }
        settings_->setValue(key, v);
        settings_->sync();
    }
    emit changed(key);
}

bool AppSettings::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return settings_->contains(key);
}

QString AppSettings::key(const QString& name) const {
    QMutexLocker lock(&mutex_);
    return keys_.value(name);
}

// Unlike setValue, this always emits, even for an unchanged key. The map is updated first so
// readers see the value at once; the keychain follows through the queue, where an empty value
// becomes a removal.
void AppSettings::setKey(const QString& name, const QString& v) {
    {
        QMutexLocker lock(&mutex_);
        keys_[name] = v;
        // Marks the key as set this session, so a keychain read finishing later in loadKeys does
        // not replace it.
        keyWritten_[name] = true;
    }
    queueKeyWrite({name, v, {}});
    emit changed(name);
}

void AppSettings::queueKeyWrite(PendingWrite w) {
    {
        QMutexLocker lock(&mutex_);
        pendingWrites_.append(std::move(w));
    }
    pumpKeyWrites();
}

// Keychain writes go out one at a time, in the order they were made, so an
// earlier value can never land after a later one.
void AppSettings::pumpKeyWrites() {
    // Takes the oldest job and marks the queue busy under the lock. A second call while busy
    // returns at once; the job's callback clears the flag and pumps again.
    PendingWrite next;
    {
        QMutexLocker lock(&mutex_);
        if (writeInFlight_ || pendingWrites_.isEmpty()) return;
        next = pendingWrites_.takeFirst();
        writeInFlight_ = true;
    }
    QPointer<AppSettings> self(this);
    // The job's own after callback runs even when this object is gone; the QPointer check stops
    // everything that touches this object.
    auto finished = [self, after = next.after](Keychain::Result r) {
        if (after) after(static_cast<int>(r));
        if (!self) return;
        self->noteKeychainResult(static_cast<int>(r));
        {
            QMutexLocker lock(&self->mutex_);
            self->writeInFlight_ = false;
        }
        self->pumpKeyWrites();
    };
    if (next.value.isEmpty())
        Platform::get<Keychain>().remove(next.name, finished);
    else
        Platform::get<Keychain>().write(next.name, next.value, finished);
}

// Any result other than Locked clears the locked state. keysLockedChanged is emitted only when the
// state flips, and the log line is written only on entering it.
void AppSettings::noteKeychainResult(int result) {
    const auto r = static_cast<Keychain::Result>(result);
    const bool locked = r == Keychain::Result::Locked;
    // A keyring that has gone away is no longer a locked one.
    if (locked != keysLocked_) {
        keysLocked_ = locked;
        if (locked)
            Log::write(QStringLiteral(
                "AppSettings: the keyring stays locked; service keys are kept for this session only"));
        emit keysLockedChanged();
    }
    // A Failed result is also reported as no secret service, which logs once per instance and then
    // keeps keysSessionOnly true.
    if (r == Keychain::Result::Failed) noteNoSecretService();
}

void AppSettings::noteNoSecretService() {
    if (noSecretServiceLogged_) return;
    noSecretServiceLogged_ = true;
    // Keys an earlier version kept in the settings file are removed from it
    // only once the keychain holds them: with no keychain they stay there.
    QStringList legacy;
    {
        QMutexLocker lock(&mutex_);
        for (const QString& name : keyNames())
            if (settings_->contains(name)) legacy << name;
    }
    QString line = QStringLiteral(
        "AppSettings: the keychain is not available; service keys are kept for this session only");
    if (!legacy.isEmpty())
        line +=
            QStringLiteral("; the copy an earlier version left in the settings file (%1) stays there until "
                           "the keychain can take it")
                .arg(legacy.join(QStringLiteral(", ")));
    Log::write(line);
    emit keysSessionOnlyChanged();
}

// Each of the three names either reads the keychain or queues the move of a copy left in the
// store, and every path calls finishOne once. done runs once, after the third finishOne or the
// timer, whichever comes first. Example: two reads answer and one hangs; the timer calls done at
// timeoutMs, and the late read still stores its value while its finishOne returns at once.
void AppSettings::loadKeys(std::function<void()> done, int timeoutMs) {
    struct LoadState {
        int remaining = 0;
        bool finished = false;
        std::function<void()> done;
    };
    auto state = std::make_shared<LoadState>();
    state->remaining = keyNames().size();
    QPointer<AppSettings> owner(this);
    state->done = [owner, done = std::move(done)]() {
        if (owner) {
            owner->keysLoaded_ = true;
            emit owner->keysLoadedChanged();
        }
        if (done) done();
    };
    auto finishOne = [state]() {
        if (state->finished) return;
        if (--state->remaining == 0) {
            state->finished = true;
            if (state->done) state->done();
        }
    };
    QTimer::singleShot(timeoutMs, this, [state]() {
        if (state->finished) return;
        state->finished = true;
        if (state->done) state->done();
    });

    QPointer<AppSettings> self(this);
    for (const QString& name : keyNames()) {
        QString legacy;
        bool hasLegacy = false;
        {
            QMutexLocker lock(&mutex_);
            hasLegacy = settings_->contains(name);
            if (hasLegacy) legacy = settings_->value(name).toString();
        }
        if (hasLegacy) {
            // Move a key an earlier version kept in the clear: usable at once,
            // removed from QSettings only once the keychain holds it.
            {
                QMutexLocker lock(&mutex_);
                // The legacy value is usable at once, unless a key was already set this session.
                if (!keyWritten_.value(name)) keys_[name] = legacy;
            }
            // The settings copy is removed only when the keychain reports Ok; on any other result
            // it stays, and finishOne runs either way.
            queueKeyWrite({name, legacy, [self, name, finishOne](int r) {
                               if (self && r == static_cast<int>(Keychain::Result::Ok)) {
                                   QMutexLocker lock(&self->mutex_);
                                   self->settings_->remove(name);
                                   self->settings_->sync();
                               }
                               finishOne();
                           }});
            continue;
        }
        Platform::get<Keychain>().read(name, [self, name, finishOne](Keychain::Result r, const QString& v) {
            if (self) {
                if (r == Keychain::Result::Ok) {
                    bool changedNow = false;
                    {
                        QMutexLocker lock(&self->mutex_);
                        // changed is emitted only when the read value differs from the one in
                        // memory, and never for a key set this session.
                        if (!self->keyWritten_.value(name)) {
                            changedNow = self->keys_.value(name) != v;
                            self->keys_[name] = v;
                        }
                    }
                    if (changedNow) emit self->changed(name);
                }
                self->noteKeychainResult(static_cast<int>(r));
            }
            finishOne();
        });
    }
}
