#include "base/PeerFormats.h"

#include "base/SystemError.h"
#include "base/Utf8.h"

#include <QJsonArray>
#include <QJsonObject>

namespace PeerFormats {

namespace {
// A quoted header parameter: the characters that would end it or the header line.
QByteArray quotedParameter(const QByteArray& value) {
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

std::optional<QString> stringAt(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

QByteArray oneLine(QByteArray value) {
    value.replace('\r', QByteArray()).replace('\n', QByteArray());
    return value;
}
} // namespace

QList<QByteArray> multipartParts(const QByteArray& boundary, const QByteArray& audio,
                                 const QByteArray& fileName, const QByteArray& contentType,
                                 const QByteArray& model, const std::optional<QByteArray>& languageCode) {
    QByteArray head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                      quotedParameter(fileName) + "\"\r\nContent-Type: " + oneLine(contentType) + "\r\n\r\n";
    QByteArray tail = "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n" +
                      oneLine(model) + "\r\n--" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\ntext\r\n";
    if (languageCode)
        tail += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n" +
                oneLine(*languageCode) + "\r\n";
    tail += "--" + boundary + "--\r\n";
    return {head, audio, tail};
}

QByteArray multipartBody(const QByteArray& boundary, const QByteArray& audio, const QByteArray& fileName,
                         const QByteArray& contentType, const QByteArray& model,
                         const std::optional<QByteArray>& languageCode) {
    const QList<QByteArray> parts =
        multipartParts(boundary, audio, fileName, contentType, model, languageCode);
    // One allocation; the samples are copied exactly once.
    QByteArray body;
    body.reserve(parts[0].size() + parts[1].size() + parts[2].size());
    for (const QByteArray& part : parts)
        body.append(part);
    return body;
}

QString groqText(const QByteArray& body) {
    return Utf8::decode(body).value_or(QString()).trimmed();
}

QJsonDocument parseJson(const QByteArray& body) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw SystemError(SystemError::Kind::Json,
                          QStringLiteral("The reply could not be read as JSON: ") + error.errorString());
    return document;
}

std::optional<QString> anthropicFirstBlockText(const QJsonDocument& reply) {
    const QJsonValue content = reply.object().value(QStringLiteral("content"));
    if (!reply.isObject() || !content.isArray() || content.toArray().isEmpty()) return std::nullopt;
    const QJsonArray blocks = content.toArray();
    for (const QJsonValue& block : blocks)
        if (!block.isObject()) return std::nullopt;
    const QJsonValue answer = blocks.first().toObject().value(QStringLiteral("text"));
    if (!answer.isString()) return std::nullopt;
    return answer.toString();
}

std::optional<QString> anthropicTextBlock(const QJsonDocument& reply) {
    if (!reply.isObject()) return std::nullopt;
    for (const QJsonValue& block : reply.object().value(QStringLiteral("content")).toArray()) {
        const QJsonObject o = block.toObject();
        if (o.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("text"))) continue;
        const QJsonValue text = o.value(QStringLiteral("text"));
        if (!text.isString()) return std::nullopt;
        return text.toString();
    }
    return std::nullopt;
}

std::optional<QString> ollamaMessageContent(const QJsonDocument& reply) {
    const QJsonValue message = reply.object().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!reply.isObject() || !message.isObject() || !content.isString()) return std::nullopt;
    return content.toString();
}

bool ollamaListsModel(const QJsonDocument& reply, const QString& model) {
    const QJsonValue models = reply.object().value(QStringLiteral("models"));
    for (const QJsonValue& entry : models.toArray()) {
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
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
    if (!feed.isObject() || !version.isString() || !download.isString()) return std::nullopt;
    return UpdateFeed{version.toString(), download.toString()};
}

} // namespace PeerFormats
