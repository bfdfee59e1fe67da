#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The bytes sent to the peers and the reading of what they answer, without any
// I/O: one place for each format, callable from tests and fuzz targets.
namespace PeerFormats {
// Groq speech to text: the file part, "model", "response_format" and, when
// given, "language", closed by the final delimiter. Field values cannot leave
// their part: CR, LF and '"' in the file name are percent-encoded, and CR and
// LF are dropped from the content type, the model and the language code.
// The same body in three parts (head, the audio as given, tail), so the audio
// can be sent without being copied into one buffer.
QList<QByteArray> multipartParts(const QByteArray& boundary, const QByteArray& audio,
                                 const QByteArray& fileName, const QByteArray& contentType,
                                 const QByteArray& model, const std::optional<QByteArray>& languageCode);
QByteArray multipartBody(const QByteArray& boundary, const QByteArray& audio, const QByteArray& fileName,
                         const QByteArray& contentType, const QByteArray& model,
                         const std::optional<QByteArray>& languageCode);

// A Groq text reply of status 200: the body as UTF-8, trimmed; "" when it is not UTF-8.
QString groqText(const QByteArray& body);

// The reply's JSON; a body that is not JSON throws the reader's own failure (SystemError, Json).
QJsonDocument parseJson(const QByteArray& body);

// Anthropic Messages: the "text" of the first block of "content", which must
// be an array of objects only. Nothing when the reply has no such text.
std::optional<QString> anthropicFirstBlockText(const QJsonDocument& reply);
// Anthropic Messages: the "text" of the first block whose "type" is "text".
std::optional<QString> anthropicTextBlock(const QJsonDocument& reply);
// Ollama chat: "message" -> "content".
std::optional<QString> ollamaMessageContent(const QJsonDocument& reply);
// Ollama's model list ("models", each with a "name"): whether a name starts with `model`.
bool ollamaListsModel(const QJsonDocument& reply, const QString& model);

// Brave web search: the first `maxResults` results that have a title, an
// address and a description; the images are the infobox's first
// `infoboxImages`, then the results' thumbnails, `maxImages` at most.
struct BraveResult {
    QString title;
    QString url;
    QString snippet;
    std::optional<QString> thumbnail;
};
struct BraveResults {
    QList<BraveResult> results;
    QStringList images;
};
BraveResults braveResults(const QJsonDocument& reply, qsizetype maxResults, qsizetype infoboxImages,
                          qsizetype maxImages);

// The update feed ("latest.json"): its "version" and "downloadURL", both strings.
struct UpdateFeed {
    QString version;
    QString downloadURL;
};
std::optional<UpdateFeed> updateFeed(const QJsonDocument& feed);
} // namespace PeerFormats
