/*
 * Keeps the custom modes in memory, loads them once from the JSON file at construction and writes
 * the whole list back after every change, emitting customModesChanged before the write. decodeMode
 * and encodeMode are the two halves of the per-mode file layout.
 */
#include "core/PolishModeManager.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {
std::optional<PolishMode> decodeMode(const QJsonObject& o) {
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue label = o.value(QLatin1String("label"));
    const QJsonValue emoji = o.value(QLatin1String("emoji"));
    const QJsonValue prompt = o.value(QLatin1String("prompt"));
    const QJsonValue isBuiltIn = o.value(QLatin1String("isBuiltIn"));
    // A missing or wrongly typed id, label, emoji or isBuiltIn rejects the whole object.
    if (!id.isString() || !label.isString() || !emoji.isString() || !isBuiltIn.isBool()) return std::nullopt;
    // The prompt may be a string, null or absent; the last two both decode to no prompt.
    if (!prompt.isString() && !prompt.isNull() && !prompt.isUndefined()) return std::nullopt;
    PolishMode m{id.toString(), label.toString(), emoji.toString(), std::nullopt, isBuiltIn.toBool()};
    if (prompt.isString()) m.prompt = prompt.toString();
    return m;
}

void encodeMode(QByteArray& out, const PolishMode& m) {
    out += "{\"id\":";
    JsonFileStore::appendString(out, m.id);
    out += ",\"label\":";
    JsonFileStore::appendString(out, m.label);
    out += ",\"emoji\":";
    JsonFileStore::appendString(out, m.emoji);
    // A mode without a prompt writes no prompt key, which decodeMode reads back as none, so the
    // round trip keeps it apart from an empty prompt.
    if (m.prompt) {
        out += ",\"prompt\":";
        JsonFileStore::appendString(out, *m.prompt);
    }
    out += m.isBuiltIn ? ",\"isBuiltIn\":true}" : ",\"isBuiltIn\":false}";
}
} // namespace

PolishModeManager& PolishModeManager::shared() {
    static PolishModeManager* const instance = new PolishModeManager();
    return *instance;
}

PolishModeManager::PolishModeManager(const QString& path, QObject* parent)
    : QObject(parent), drawIdNumber([] { return QRandomGenerator::global()->bounded(1000, 10000); }),
      file_(path, QStringLiteral("custom_modes.json"), maxFileBytes) {
    if (auto modes = file_.load(&decodeMode)) {
        customModes_ = std::move(*modes);
        emit customModesChanged();
    }
}

QList<PolishMode> PolishModeManager::allModes() const {
    return PolishMode::builtIn() + customModes_;
}

void PolishModeManager::add(const QString& label, const QString& emoji, const QString& prompt) {
    // Only case and blanks change: "My Mode" gives the stem "my_mode_" and an id such as
    // "my_mode_4821"; other characters stay as typed.
    QString stem = label.toLower();
    stem.replace(u' ', u'_');
    stem += u'_';
    // Two modes with one id could not be told apart: removing one would remove both.
    auto taken = [this](const QString& id) {
        return std::any_of(customModes_.cbegin(), customModes_.cend(),
                           [&](const PolishMode& m) { return m.id == id; });
    };
    QString id = stem + QString::number(drawIdNumber());
    // Up to 1000 fresh draws, then a scan from 1000 upward for the first number not taken.
    for (int draws = 0; taken(id) && draws < 1000; ++draws)
        id = stem + QString::number(drawIdNumber());
    for (int n = 1000; taken(id) && n <= 9999; ++n)
        id = stem + QString::number(n);
    customModes_.append(PolishMode{id, label, emoji, prompt, false});
    emit customModesChanged();
    save();
}

void PolishModeManager::remove(const QString& id) {
    // Drops every custom mode with that id; built-in modes are not in this list.
    customModes_.removeIf([&](const PolishMode& m) { return m.id == id; });
    emit customModesChanged(); // also when nothing matched, like the save
    save();
}

void PolishModeManager::updatePrompt(const QString& id, const QString& prompt) {
    // Changes only the first match; an unknown id emits and writes nothing. An empty prompt is
    // kept as present and empty, not as none.
    for (PolishMode& m : customModes_) {
        if (m.id != id) continue;
        m.prompt = prompt;
        emit customModesChanged();
        save();
        return;
    }
}

std::optional<QList<PolishMode>> PolishModeManager::decode(const QByteArray& json) {
    return JsonFileStore::decodeArray(json, &decodeMode);
}

QByteArray PolishModeManager::encode(const QList<PolishMode>& modes) {
    return JsonFileStore::encodeArray(modes, &encodeMode);
}

void PolishModeManager::save() {
    file_.save(encode(customModes_));
}
