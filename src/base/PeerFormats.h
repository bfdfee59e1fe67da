#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

// The bytes sent to the peers and the reading of what they answer, without any
// I/O: one place for each format, callable from tests and fuzz targets.
namespace PeerFormats {
// Groq speech to text: the file part, "model", "response_format" and, when
// given, "language", closed by the final delimiter. Field values cannot leave
// their part: CR, LF and '"' in the file name are percent-encoded, and CR and
// LF are dropped from the content type and the language code.
QByteArray multipartBody(const QByteArray& boundary, const QByteArray& audio, const QByteArray& fileName,
                         const QByteArray& contentType, const std::optional<QByteArray>& languageCode);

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
} // namespace PeerFormats
