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
// A multipart/form-data body: the file part (form field `fileField`), then
// the plain `fields` in order, closed by the final delimiter. Values cannot
// leave their part: CR, LF and '"' in the file name are percent-encoded, and
// CR and LF are dropped from the content type and the fields' values. In three
// parts (head, the file as given, tail), so the file can be sent without being
// copied into one buffer.
struct FormField {
    QByteArray name;
    QByteArray value;
};
QList<QByteArray> multipartParts(const QByteArray& boundary, const QByteArray& fileField,
                                 const QByteArray& file, const QByteArray& fileName,
                                 const QByteArray& contentType, const QList<FormField>& fields);
// Parts in one buffer, with one allocation.
QByteArray joined(const QList<QByteArray>& parts);

// The reply's JSON; a body that is not JSON throws the reader's own failure (SystemError, Json).
QJsonDocument parseJson(const QByteArray& body);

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
