/*
 * Builds multipart/form-data upload bodies and reads the JSON that peers send back. multipartParts
 * keeps the file bytes as their own part, so the caller can send the parts in order or join them
 * into one buffer with joined(). parseJson turns a malformed reply into a SystemError. The readers
 * after it skip or refuse entries whose fields are missing or of another type, rather than
 * throwing.
 */
#include "base/PeerFormats.h"

#include "base/SystemError.h"

#include <QJsonArray>
#include <QJsonObject>

namespace PeerFormats {

namespace {
// A quoted header parameter: the characters that would end it or the header line.
QByteArray quotedParameter(const QByteArray& value) {
    // Only the quote, CR and LF are percent-encoded, so a name like a"b.wav becomes a%22b.wav and
    // cannot close the parameter or start a header line.
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// Nullopt when the key is absent or holds a non-string, so a number is never taken as text.
std::optional<QString> stringAt(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// CR and LF are dropped, not encoded: "text/plain\r\nX: y" becomes "text/plainX: y", a single
// header line.
QByteArray oneLine(QByteArray value) {
    value.replace('\r', QByteArray()).replace('\n', QByteArray());
    return value;
}
} // namespace

// Returns head, file and tail in sending order.
QList<QByteArray> multipartParts(const QByteArray& boundary, const QByteArray& fileField,
                                 const QByteArray& file, const QByteArray& fileName,
                                 const QByteArray& contentType, const QList<FormField>& fields) {
    const QByteArray head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileField +
                            "\"; filename=\"" + quotedParameter(fileName) +
                            "\"\r\nContent-Type: " + oneLine(contentType) + "\r\n\r\n";
    // The leading CRLF ends the file's bytes; with no fields and boundary B the tail is
    // "\r\n--B--\r\n".
    QByteArray tail = "\r\n";
    for (const FormField& field : fields)
        tail += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n" +
                oneLine(field.value) + "\r\n";
    tail += "--" + boundary + "--\r\n";
    return {head, file, tail};
}

QByteArray joined(const QList<QByteArray>& parts) {
    qsizetype size = 0;
    for (const QByteArray& part : parts)
        size += part.size();
    // One allocation; the file is copied exactly once.
    QByteArray body;
    body.reserve(size);
    for (const QByteArray& part : parts)
        body.append(part);
    return body;
}

QJsonDocument parseJson(const QByteArray& body) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Any parse error is thrown as a Json SystemError carrying Qt's own error text.
    if (error.error != QJsonParseError::NoError)
        throw SystemError(SystemError::Kind::Json,
                          QStringLiteral("The reply could not be read as JSON: ") + error.errorString());
    return document;
}

bool ollamaListsModel(const QJsonDocument& reply, const QString& model) {
    const QJsonValue models = reply.object().value(QStringLiteral("models"));
    for (const QJsonValue& entry : models.toArray()) {
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        // A prefix match: "llama3" is found in a listed "llama3:latest" and also in "llama3.1"; a
        // missing "models" array gives false.
        if (name.isString() && name.toString().startsWith(model)) return true;
    }
    return false;
}

BraveResults braveResults(const QJsonDocument& reply, qsizetype maxResults, qsizetype infoboxImages,
                          qsizetype maxImages) {
    BraveResults out;
    if (!reply.isObject()) return out;
    const QJsonObject top = reply.object();
    const QJsonArray entries =
        top.value(QStringLiteral("web")).toObject().value(QStringLiteral("results")).toArray();
    // maxResults bounds the entries looked at, not the results kept: with 3 and a second entry
    // lacking a description, two come back.
    for (qsizetype i = 0; i < entries.size() && i < maxResults; ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        const auto title = stringAt(entry, QStringLiteral("title"));
        const auto url = stringAt(entry, QStringLiteral("url"));
        const auto snippet = stringAt(entry, QStringLiteral("description"));
        if (!title || !url || !snippet) continue;
        out.results.append(
            {*title, *url, *snippet,
             stringAt(entry.value(QStringLiteral("thumbnail")).toObject(), QStringLiteral("src"))});
    }
    const QJsonArray infobox =
        top.value(QStringLiteral("infobox")).toObject().value(QStringLiteral("images")).toArray();
    // Infobox images come first; thumbnails follow in result order, each new one once, with the
    // size check after each.
    for (qsizetype i = 0; i < infobox.size() && i < infoboxImages; ++i)
        if (const auto src = stringAt(infobox.at(i).toObject(), QStringLiteral("src")))
            out.images.append(*src);
    for (const BraveResult& r : out.results) {
        if (r.thumbnail && !out.images.contains(*r.thumbnail)) out.images.append(*r.thumbnail);
        if (out.images.size() >= maxImages) break;
    }
    return out;
}

std::optional<UpdateFeed> updateFeed(const QJsonDocument& feed) {
    const QJsonValue version = feed.object().value(QStringLiteral("version"));
    const QJsonValue download = feed.object().value(QStringLiteral("downloadURL"));
    // A non-object feed, or a version or downloadURL that is not a string, gives nullopt.
    if (!feed.isObject() || !version.isString() || !download.isString()) return std::nullopt;
    return UpdateFeed{version.toString(), download.toString()};
}

} // namespace PeerFormats
