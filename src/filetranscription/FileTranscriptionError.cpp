/*
 * Turns each failure kind into two texts: the description handed to ServiceError once, at
 * construction, and a diagnostic that names the kind with its raw message for the debug log.
 */
#include "filetranscription/FileTranscriptionError.h"

// describe is static and runs before the members are set, so the base gets the finished text,
// while message_ keeps the bare payload for diagnostic and for equality.
FileTranscriptionError::FileTranscriptionError(Kind kind, const QString& message)
    : ServiceError(describe(kind, message)), kind_(kind), message_(message) {}

QString FileTranscriptionError::describe(Kind kind, const QString& message) {
    switch (kind) {
    case Kind::NoApiKey:
        return message;
    case Kind::ApiError:
        return QStringLiteral("API: ") + message;
    case Kind::FfmpegFailed:
        return QStringLiteral("ffmpeg failed — sudo apt install ffmpeg");
    case Kind::UnsupportedFormat:
        return QStringLiteral("Unsupported format");
    case Kind::LocalFailed:
        return QStringLiteral("Local transcription error: ") + message;
    case Kind::DurationUnreadable:
        return QStringLiteral("Could not read the audio duration");
    case Kind::InvalidPath:
        return QStringLiteral("Not an absolute file path: ") + message;
    case Kind::Unreadable:
        return QStringLiteral("The file cannot be read: ") + message;
    case Kind::TooLarge:
        return QStringLiteral("The document is too large: ") + message;
    }
    // Reached only by a Kind value outside the enumerators, such as one cast from an integer; it
    // gives an empty text.
    return QString();
}

// Kinds built without a message show the case name alone; for the others the message goes between
// quotes as it stands, so unreadable with "it is empty" gives unreadable("it is empty").
QString FileTranscriptionError::diagnostic() const {
    auto withPayload = [this](const char* name) {
        return QString::fromLatin1(name) + QStringLiteral("(\"") + message_ + QStringLiteral("\")");
    };
    switch (kind_) {
    case Kind::NoApiKey:
        return withPayload("noApiKey");
    case Kind::ApiError:
        return withPayload("apiError");
    case Kind::FfmpegFailed:
        return QStringLiteral("ffmpegFailed");
    case Kind::UnsupportedFormat:
        return QStringLiteral("unsupportedFormat");
    case Kind::LocalFailed:
        return withPayload("localFailed");
    case Kind::DurationUnreadable:
        return QStringLiteral("durationUnreadable");
    case Kind::InvalidPath:
        return withPayload("invalidPath");
    case Kind::Unreadable:
        return withPayload("unreadable");
    case Kind::TooLarge:
        return withPayload("tooLarge");
    }
    return QString();
}
