#pragma once

#include <QString>

// One brindlewave:// request taken apart: what the URL handler does with it.
struct URLRequest {
    enum class Outcome {
        Ignored,     // empty or not a URL: dropped without a log line
        NoPath,      // no usable "path" item
        NotAbsolute, // the path is relative or holds a NUL
        Accepted,    // host and path go on to the file job
    };
    Outcome outcome = Outcome::Ignored;
    QString host; // exactly as written (case kept)
    QString path; // decoded once

    static URLRequest read(const QString& text);
};
