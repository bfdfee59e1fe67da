#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// A file the user keeps, holding one JSON array. Saves replace it atomically.
// A file that exists but could not be loaded is never overwritten: the first
// save moves it aside to "<name>.unreadable-<time>" (and does not write when
// that move fails), so a damaged or foreign file is kept for the user. Only a
// regular file (or a link to one) of at most `maxBytes` is read: a FIFO, a
// device or a huge file counts as unreadable without being read.
class JsonFileStore {
  public:
    // `path` empty: `fileName` in the application-support folder. The folder
    // is created with its parents; a failure is ignored. What saves that were
    // killed half-way left ("<name>.saving", "<name>.saving.XXXXXX") is removed.
    JsonFileStore(const QString& path, const QString& fileName, qint64 maxBytes);

    const QString& path() const { return path_; }

    // Reads the whole file and decodes every element of its top-level array
    // with `decode`, which returns nullopt for an element it cannot take.
    // nullopt when the file is missing or any part of it fails to decode.
    template <class T> std::optional<QList<T>> load(std::optional<T> (*decode)(const QJsonObject&));
    // As load(), with the whole file handed to `decodeAll` (nullopt: the file is unreadable).
    template <class T> std::optional<QList<T>> load(std::optional<QList<T>> (*decodeAll)(const QByteArray&));

    // The decoding of load() on bytes in memory (nullopt: not an array, or an
    // element `decode` refuses).
    template <class T>
    static std::optional<QList<T>> decodeArray(const QByteArray& bytes,
                                               std::optional<T> (*decode)(const QJsonObject&));

    // Writes `json` in place of the file. False when nothing was written.
    bool save(const QByteArray& json);

    // Compact JSON pieces: strings as UTF-8 with "/" written as "\/", numbers
    // in their shortest exact form.
    static void appendString(QByteArray& out, QStringView text);
    static void appendNumber(QByteArray& out, double value);
    // "[" + encode(item) joined by "," + "]"
    template <class T, class Encode> static QByteArray encodeArray(const QList<T>& items, Encode encode);

  private:
    std::optional<QByteArray> readFile();
    static std::optional<QJsonArray> parseArray(const QByteArray& bytes);
    template <class T>
    static std::optional<QList<T>> decodeElements(const QJsonArray& array,
                                                  std::optional<T> (*decode)(const QJsonObject&));
    void removeStaleSaves() const;
    bool moveAside();

    QString path_;
    qint64 maxBytes_;
    bool keepAside_ = false; // the file on disk failed to load and is still there
};

template <class T>
std::optional<QList<T>> JsonFileStore::decodeElements(const QJsonArray& array,
                                                      std::optional<T> (*decode)(const QJsonObject&)) {
    QList<T> items;
    items.reserve(array.size());
    for (const QJsonValue& value : array) {
        std::optional<T> item = value.isObject() ? decode(value.toObject()) : std::nullopt;
        if (!item) return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

template <class T>
std::optional<QList<T>> JsonFileStore::decodeArray(const QByteArray& bytes,
                                                   std::optional<T> (*decode)(const QJsonObject&)) {
    const std::optional<QJsonArray> array = parseArray(bytes);
    if (!array) return std::nullopt;
    return decodeElements(*array, decode);
}

template <class T>
std::optional<QList<T>> JsonFileStore::load(std::optional<T> (*decode)(const QJsonObject&)) {
    keepAside_ = false;
    const std::optional<QByteArray> bytes = readFile();
    if (!bytes) return std::nullopt;
    keepAside_ = true; // until the whole file has been parsed and decoded
    const std::optional<QJsonArray> array = parseArray(*bytes);
    if (!array) return std::nullopt;
    std::optional<QList<T>> items = decodeElements(*array, decode);
    if (items) keepAside_ = false;
    return items;
}

template <class T>
std::optional<QList<T>> JsonFileStore::load(std::optional<QList<T>> (*decodeAll)(const QByteArray&)) {
    keepAside_ = false;
    const std::optional<QByteArray> bytes = readFile();
    if (!bytes) return std::nullopt;
    std::optional<QList<T>> items = decodeAll(*bytes);
    keepAside_ = !items;
    return items;
}

template <class T, class Encode> QByteArray JsonFileStore::encodeArray(const QList<T>& items, Encode encode) {
    QByteArray out;
    out.reserve(64 + items.size() * 256);
    out += '[';
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        encode(out, items[i]);
    }
    out += ']';
    return out;
}
