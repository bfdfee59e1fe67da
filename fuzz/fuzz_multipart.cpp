// A multipart body of the Groq upload's layout with hostile field values:
// whatever the file name, content type and language hold, the body keeps its
// four parts (three without a language) and each field stays inside its own part.
#include "FuzzSupport.h"
#include "base/PeerFormats.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fields are separated by NUL bytes: file name, content type, language, audio.
    const QList<QByteArray> fields = FuzzSupport::bytes(data, size).split('\0');
    const QByteArray fileName = fields.value(0);
    const QByteArray contentType = fields.value(1);
    const std::optional<QByteArray> language =
        fields.size() > 2 ? std::optional<QByteArray>(fields[2]) : std::nullopt;
    const QByteArray audio = fields.size() > 3 ? fields.mid(3).join('\0') : QByteArray();
    const QByteArray boundary = "9F86D081-884C-4D63-9E2B-6D1C1F0A5B3E";

    QList<PeerFormats::FormField> form{{"model", "whisper-large-v3"}, {"response_format", "text"}};
    if (language) form.append({"language", *language});
    const QByteArray body = PeerFormats::joined(
        PeerFormats::multipartParts(boundary, "file", audio, fileName, contentType, form));
    const QByteArray delimiter = "--" + boundary;
    FUZZ_CHECK(body.startsWith(delimiter + "\r\n"));
    FUZZ_CHECK(body.endsWith("\r\n" + delimiter + "--\r\n"));
    if (audio.contains(delimiter) || contentType.contains(delimiter) || fileName.contains(delimiter) ||
        (language && language->contains(delimiter)))
        return 0; // the boundary is a fresh UUID: no real value holds it
    FUZZ_CHECK(body.count(delimiter) == (language ? 5 : 4));

    // The file part's header block: exactly two lines, then the audio unchanged.
    const qsizetype headerEnd = body.indexOf("\r\n\r\n");
    FUZZ_CHECK(headerEnd > 0);
    const QList<QByteArray> headerLines =
        body.mid(delimiter.size() + 2, headerEnd - delimiter.size() - 2).split('\n');
    FUZZ_CHECK(headerLines.size() == 2);
    FUZZ_CHECK(headerLines[0].startsWith("Content-Disposition: form-data; name=\"file\"; filename=\""));
    FUZZ_CHECK(headerLines[0].count('"') == 4);
    FUZZ_CHECK(headerLines[1].startsWith("Content-Type: "));
    FUZZ_CHECK(body.mid(headerEnd + 4, audio.size()) == audio);
    return 0;
}
