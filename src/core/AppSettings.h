#pragma once

#include "engines/Providers.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

struct Language {
    QString code;
    QString name;
};

// Every user choice that outlives the process. Plain settings live in one
// QSettings ("Brindlewave"/"Brindlewave") under their property names; the three
// service keys live in the keychain and are mirrored in memory. Every write emits
// changed(key) so views can refresh; readers always read the stored value.
// Making the store removes what saves killed half-way left beside its file.
class AppSettings : public QObject {
    Q_OBJECT
  public:
    static AppSettings& shared();
    explicit AppSettings(QObject* parent = nullptr);
    // Over the settings file at `path` (INI layout, as the native store).
    explicit AppSettings(const QString& path, QObject* parent = nullptr);
    ~AppSettings() override;

    // Service keys (keychain; readable from any thread).
    QString groqApiKey() const { return key(QStringLiteral("groqApiKey")); }
    void setGroqApiKey(const QString& v) { setKey(QStringLiteral("groqApiKey"), v); }
    QString anthropicApiKey() const { return key(QStringLiteral("anthropicApiKey")); }
    void setAnthropicApiKey(const QString& v) { setKey(QStringLiteral("anthropicApiKey"), v); }
    QString braveApiKey() const { return key(QStringLiteral("braveApiKey")); }
    void setBraveApiKey(const QString& v) { setKey(QStringLiteral("braveApiKey"), v); }
    // The key the provider's row names; empty for one that needs none.
    QString keyOf(const Provider& p) const { return p.needsKey() ? key(p.keySetting) : QString(); }

    QString sttProvider() const {
        return string(QStringLiteral("sttProvider"), Providers::cloudOf(EngineKind::SpeechToText).id);
    }
    void setSttProvider(const QString& v) { setValue(QStringLiteral("sttProvider"), v); }
    QString polishProvider() const {
        return string(QStringLiteral("polishProvider"), Providers::cloudOf(EngineKind::TextGeneration).id);
    }
    void setPolishProvider(const QString& v) { setValue(QStringLiteral("polishProvider"), v); }
    // The providers the two settings select: a value that names no provider of
    // the kind selects its cloud one.
    const Provider& speechProvider() const {
        return Providers::chosen(EngineKind::SpeechToText, sttProvider());
    }
    const Provider& polishingProvider() const {
        return Providers::chosen(EngineKind::TextGeneration, polishProvider());
    }
    QString language() const { return string(QStringLiteral("language"), QStringLiteral("de")); }
    void setLanguage(const QString& v) { setValue(QStringLiteral("language"), v); }
    int hotkeyCode() const { return value(QStringLiteral("hotkeyCode"), 59).toInt(); }
    void setHotkeyCode(int v) { setValue(QStringLiteral("hotkeyCode"), v); }
    QString selectedMicDevice() const { return string(QStringLiteral("selectedMicDevice"), QString()); }
    void setSelectedMicDevice(const QString& v) { setValue(QStringLiteral("selectedMicDevice"), v); }
    QString searchDepth() const { return string(QStringLiteral("searchDepth"), QStringLiteral("balanced")); }
    void setSearchDepth(const QString& v) { setValue(QStringLiteral("searchDepth"), v); }
    QString searchModel() const {
        return string(QStringLiteral("searchModel"), QStringLiteral("claude-sonnet-4-6"));
    }
    void setSearchModel(const QString& v) { setValue(QStringLiteral("searchModel"), v); }
    double cassetteOpacity() const { return value(QStringLiteral("cassetteOpacity"), 0.7).toDouble(); }
    void setCassetteOpacity(double v) { setValue(QStringLiteral("cassetteOpacity"), v); }
    bool dimAudioWhileRecording() const {
        return value(QStringLiteral("dimAudioWhileRecording"), true).toBool();
    }
    void setDimAudioWhileRecording(bool v) { setValue(QStringLiteral("dimAudioWhileRecording"), v); }
    bool hasCompletedOnboarding() const {
        return value(QStringLiteral("hasCompletedOnboarding"), false).toBool();
    }
    void setHasCompletedOnboarding(bool v) { setValue(QStringLiteral("hasCompletedOnboarding"), v); }
    QString activePolishMode() const {
        return string(QStringLiteral("activePolishMode"), QStringLiteral("clean"));
    }
    void setActivePolishMode(const QString& v) { setValue(QStringLiteral("activePolishMode"), v); }
    bool appAwareContext() const { return value(QStringLiteral("appAwareContext"), true).toBool(); }
    void setAppAwareContext(bool v) { setValue(QStringLiteral("appAwareContext"), v); }

    static const QList<Language>& languages();
    static QString currentVersion() { return QStringLiteral("2.0.0"); }
    QString hotkeyName() const { return hotkeyNameFor(hotkeyCode()); }
    QString hotkeyShort() const { return hotkeyShortFor(hotkeyCode()); }
    static QString hotkeyNameFor(int code);
    static QString hotkeyShortFor(int code);

    // Any key of the same store, for the keys other parts own
    // ("equalizerEnabled", "quickActionVersion", "lastUpdateCheck").
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    // Writes only a value that differs from the stored one: the file (which
    // may be a link, or hand-edited) is left alone when nothing changes.
    void setValue(const QString& key, const QVariant& v);
    bool contains(const QString& key) const;

    // Loads the service keys from the keychain, moving any copy an earlier
    // version left in QSettings. Calls done once, on the main thread, when all
    // three are known or after timeoutMs (a locked keyring may be prompting).
    void loadKeys(std::function<void()> done, int timeoutMs = 5000);

    static const QStringList& keyNames();
    // True once loadKeys has finished (or given up waiting).
    bool keysLoaded() const { return keysLoaded_; }
    // True once a keychain job failed: no Secret Service, so the keys live in memory only.
    bool keysSessionOnly() const { return noSecretServiceLogged_; }
    // True while the keyring stays locked (its prompt was dismissed): the keys
    // typed meanwhile live in memory only. A job that reaches the keys again ends it.
    bool keysLocked() const { return keysLocked_; }

  signals:
    void changed(const QString& key);
    void keysLoadedChanged();
    void keysSessionOnlyChanged();
    void keysLockedChanged();

  private:
    struct PendingWrite;
    QString string(const QString& key, const QString& fallback) const {
        return value(key, fallback).toString();
    }
    QString key(const QString& name) const;
    void setKey(const QString& name, const QString& v);
    void queueKeyWrite(PendingWrite w);
    void pumpKeyWrites();
    void noteNoSecretService();
    void noteKeychainResult(int result); // a Keychain::Result
    void removeUnfinishedSaves() const;

    mutable QMutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QHash<QString, QString> keys_;
    QHash<QString, bool> keyWritten_; // written this session: a late load must not overwrite it
    struct PendingWrite {
        QString name;
        QString value;
        std::function<void(int result)> after; // result is a Keychain::Result
    };
    QList<PendingWrite> pendingWrites_;
    bool writeInFlight_ = false;
    bool noSecretServiceLogged_ = false;
    bool keysLocked_ = false;
    bool keysLoaded_ = false;
};
