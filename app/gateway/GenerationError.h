#pragma once

// The gateway client's closed error type. Every case has the text the user is shown.

#include <QString>

namespace velmo::gateway {

class GenerationError {
public:
    enum class Case {
        // The gateway refused the request as invalid.
        validation,
        // The account's credits do not cover the request.
        insufficientCredits,
        // Any other failure of the gateway or its model provider; `retryable` when the gateway marked it
        // temporary.
        upstream,
        // No usable sign-in: an empty or unusable token, a failing token provider, or the gateway's
        // "unauthorized".
        authentication,
        // The gateway's own credentials towards its provider were rejected.
        credentials,
        rateLimited,
        cancelled,
        // The gateway answered with something the client cannot use.
        invalidResponse,
    };

    static GenerationError validation(QString message);
    static GenerationError insufficientCredits(QString message);
    static GenerationError upstream(QString message, bool retryable);
    static GenerationError authentication() { return GenerationError(Case::authentication); }
    static GenerationError credentials() { return GenerationError(Case::credentials); }
    static GenerationError rateLimited() { return GenerationError(Case::rateLimited); }
    static GenerationError cancelled() { return GenerationError(Case::cancelled); }
    static GenerationError invalidResponse() { return GenerationError(Case::invalidResponse); }

    Case kind() const { return kind_; }
    // The payload of validation, insufficientCredits and upstream; empty for the others.
    const QString& message() const { return message_; }
    bool retryable() const { return retryable_; }

    // The text shown to the user: the payload message for the three cases that carry one, a fixed text
    // otherwise.
    QString errorDescription() const;

    // Same case and equal payloads.
    friend bool operator==(const GenerationError&, const GenerationError&) = default;

private:
    explicit GenerationError(Case kind) : kind_(kind) {}

    Case kind_;
    QString message_;
    bool retryable_ = false;
};

}  // namespace velmo::gateway
