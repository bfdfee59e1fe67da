/*
 * Rethrows the stored exception to sort it by type, most specific first. The error must not be
 * null, since rethrowing a null pointer is undefined.
 */
#include "base/ServiceError.h"

FailureText describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& e) {
        return {e.errorDescription(), e.diagnostic()};
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return {text, text};
    } catch (...) {
        return {QStringLiteral("Unknown error"), QStringLiteral("unknown error")};
    }
}
