/*
 * Builds the error cases that carry a message and gives every case its display text. Cases with a
 * payload show that message unchanged, so whoever creates one must pass text fit for the user; the
 * others show a fixed sentence.
 */
#include "gateway/GenerationError.h"

namespace velmo::gateway {

GenerationError GenerationError::validation(QString message) {
    GenerationError error(Case::validation);
    error.message_ = std::move(message);
    return error;
}

GenerationError GenerationError::insufficientCredits(QString message) {
    GenerationError error(Case::insufficientCredits);
    error.message_ = std::move(message);
    return error;
}

GenerationError GenerationError::upstream(QString message, bool retryable) {
    GenerationError error(Case::upstream);
    error.message_ = std::move(message);
    // The one place that sets the flag. Every other case keeps the default false, rateLimited
    // included.
    error.retryable_ = retryable;
    return error;
}

QString GenerationError::errorDescription() const {
    // With no default label, compilers that check enum switches can warn when a new case lacks its
    // text. The return after the switch serves values outside the enumerators.
    switch (kind_) {
        case Case::validation:
        case Case::insufficientCredits:
        case Case::upstream:
            return message_;
        case Case::authentication:
            return QStringLiteral("Sign in again to generate audio.");
        case Case::credentials:
            return QStringLiteral("The generation gateway rejected its credentials.");
        case Case::rateLimited:
            return QStringLiteral("The generation gateway is rate limited.");
        case Case::cancelled:
            return QStringLiteral("Generation was cancelled.");
        case Case::invalidResponse:
            return QStringLiteral("The generation gateway returned an invalid response.");
    }
    return {};
}

}  // namespace velmo::gateway
