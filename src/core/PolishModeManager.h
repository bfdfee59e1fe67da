#pragma once

#include "base/JsonFileStore.h"
#include "core/PolishMode.h"

#include <QObject>

#include <functional>

// The user's custom polish modes, kept in custom_modes.json in the
// application-support folder. Main thread only.
class PolishModeManager : public QObject {
    Q_OBJECT
  public:
    // A larger custom_modes.json is not read: hand-made modes are a few KB each.
    static constexpr qint64 maxFileBytes = 1024 * 1024;
    static PolishModeManager& shared();
    // Loads the file at `path` (empty: custom_modes.json in the application-support folder).
    explicit PolishModeManager(const QString& path = QString(), QObject* parent = nullptr);

    const QList<PolishMode>& customModes() const { return customModes_; }
    // Built-in modes followed by the custom ones, built anew at each call.
    QList<PolishMode> allModes() const;

    // The id is the label lower-cased, blanks as "_", then "_" and a number
    // from 1000 to 9999, drawn again while another custom mode has that id.
    void add(const QString& label, const QString& emoji, const QString& prompt);
    void remove(const QString& id);
    void updatePrompt(const QString& id, const QString& prompt);

    QString path() const { return file_.path(); }

    // The file's layout, both ways (decode: nullopt for a file that is not a list of modes).
    static std::optional<QList<PolishMode>> decode(const QByteArray& json);
    static QByteArray encode(const QList<PolishMode>& modes);

    // Draws the number of a new id; tests replace it.
    std::function<int()> drawIdNumber;

  signals:
    void customModesChanged();

  private:
    void save();
    JsonFileStore file_;
    QList<PolishMode> customModes_;
};
