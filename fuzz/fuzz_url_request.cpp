// The brindlewave:// handler's reading of a request.
#include "FuzzSupport.h"
#include "base/URLQueryItems.h"
#include "core/URLRequest.h"

#include <QDir>
#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const URLRequest r = URLRequest::read(text);
    switch (r.outcome) {
    case URLRequest::Outcome::Ignored:
        FUZZ_CHECK(r.path.isEmpty());
        break;
    case URLRequest::Outcome::NoPath:
        FUZZ_CHECK(r.path.isEmpty());
        break;
    case URLRequest::Outcome::NotAbsolute:
        FUZZ_CHECK(!r.path.isEmpty());
        break;
    case URLRequest::Outcome::Accepted:
        // Only a whole absolute path reaches the file job and its programs.
        FUZZ_CHECK(QDir::isAbsolutePath(r.path));
        FUZZ_CHECK(r.path.startsWith(u'/'));
        FUZZ_CHECK(!r.path.contains(QChar(u'\0')));
        FUZZ_CHECK(QUrl(text, QUrl::StrictMode).isValid());
        break;
    }
    queryItems(QUrl(text));
    return 0;
}
