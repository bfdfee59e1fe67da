#pragma once

#include "base/ServiceError.h"

#include <QString>

// Failures of the file job that the job itself recognises. Platform failures
// (a program that cannot start, an unreadable file, the transport) are passed
// on as the exceptions they are.
class FileTranscriptionError : public ServiceError {
  public:
    enum class Kind {
        NoApiKey,           // message alone
        ApiError,           // "API: " + message
        FfmpegFailed,       // ffmpeg ended with a non-zero status
        UnsupportedFormat,  // a document that cannot be opened or unpacked
        LocalFailed,        // the local speech-to-text run failed without output
        DurationUnreadable, // ffprobe gave no usable duration
        InvalidPath,        // not an absolute path
        Unreadable,         // missing, a folder, a FIFO or device, empty, or not readable
        TooLarge,           // a document whose text part is beyond what is read
    };

    FileTranscriptionError(Kind kind, const QString& message = QString());

    static FileTranscriptionError noApiKey(const QString& m) { return {Kind::NoApiKey, m}; }
    static FileTranscriptionError apiError(const QString& m) { return {Kind::ApiError, m}; }
    static FileTranscriptionError ffmpegFailed() { return {Kind::FfmpegFailed}; }
    static FileTranscriptionError unsupportedFormat() { return {Kind::UnsupportedFormat}; }
    static FileTranscriptionError localFailed(const QString& m) { return {Kind::LocalFailed, m}; }
    static FileTranscriptionError durationUnreadable() { return {Kind::DurationUnreadable}; }
    static FileTranscriptionError invalidPath(const QString& path) { return {Kind::InvalidPath, path}; }
    static FileTranscriptionError unreadable(const QString& why) { return {Kind::Unreadable, why}; }
    static FileTranscriptionError tooLarge(const QString& what) { return {Kind::TooLarge, what}; }

    Kind kind() const { return kind_; }
    QString message() const { return message_; }
    // Case name with its payload, for the debug log.
    QString diagnostic() const override;

    bool operator==(const FileTranscriptionError& o) const {
        return kind_ == o.kind_ && message_ == o.message_;
    }

  private:
    static QString describe(Kind kind, const QString& message);
    Kind kind_;
    QString message_;
};
