/*
 * Turns gateway failures into GenerationErrors along two paths. One judges a complete HTTP
 * response by its status first and then by the message and code in its JSON body; the other maps
 * the code of a stream event, where no status exists. Both fall back to an upstream error that
 * keeps the message, so an unknown failure still reaches the caller with its text.
 */
#include "gateway/GatewayResponses.h"

#include "platform/JsonReaders.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmo::gateway {

std::optional<GenerationError> validateGatewayResponse(std::optional<int> status, const QByteArray& body) {
    if (!status) {
        return GenerationError::invalidResponse();
    }
    const int code = *status;
    if (code >= 200 && code <= 299) {
        return std::nullopt;
    }

    // A body that does not parse gives a null document, so `top` is empty, `error` is undefined
    // and neither branch below runs. A 503 with an HTML body therefore reports "Gateway request
    // failed (503)."
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject top = document.isObject() ? document.object() : QJsonObject();
    const QJsonValue error = top.value(QStringLiteral("error"));

    QString message =
        QStringLiteral("Gateway request failed (") + QString::number(code) + QStringLiteral(").");
    std::optional<QString> errorCode;
    if (error.isObject()) {
        const QJsonObject details = error.toObject();
        if (const auto text = platform::json::string(details.value(QStringLiteral("message")))) {
            message = *text;
        }
        errorCode = platform::json::string(details.value(QStringLiteral("code")));
    } else if (error.isString()) {
        // A plain string supplies the message but no code, so the code comparisons below cannot
        // match.
        message = error.toString();
    }

    // An absent code equals no string. This test and the one for 402 must precede the 400–422
    // range, which contains both statuses and takes them when the code differs.
    if (code == 401 && errorCode == QStringLiteral("unauthorized")) {
        return GenerationError::authentication();
    }
    if (code == 402 && (errorCode == QStringLiteral("insufficient_credits") ||
                        errorCode == QStringLiteral("beta_budget_exhausted"))) {
        return GenerationError::insufficientCredits(message);
    }
    if (code >= 400 && code <= 422) {
        return GenerationError::validation(message);
    }
    if (code == 499) {
        return GenerationError::cancelled();
    }
    if (code == 429) {
        return GenerationError::rateLimited();
    }
    // Reached by statuses such as 302, 451 or 503; of these three, 503 alone is marked retryable.
    return GenerationError::upstream(message, code >= 500);
}

GenerationError generationErrorForCode(const std::optional<QString>& code, const QString& message,
                                       bool retryable) {
    if (!code) {
        return GenerationError::upstream(message, retryable);
    }
    const QString& text = *code;
    if (text == QStringLiteral("unauthorized")) {
        return GenerationError::authentication();
    }
    if (text == QStringLiteral("insufficient_credits")) {
        return GenerationError::insufficientCredits(message);
    }
    if (text == QStringLiteral("invalid_api_key") || text == QStringLiteral("forbidden")) {
        return GenerationError::credentials();
    }
    if (text == QStringLiteral("rate_limited")) {
        return GenerationError::rateLimited();
    }
    if (text == QStringLiteral("cancelled")) {
        return GenerationError::cancelled();
    }
    if (text == QStringLiteral("invalid_request") || text == QStringLiteral("provider_validation") ||
        text == QStringLiteral("copyright") || text == QStringLiteral("subscription")) {
        return GenerationError::validation(message);
    }
    // An unknown code keeps the caller's `retryable`, as a missing code does.
    return GenerationError::upstream(message, retryable);
}

}  // namespace velmo::gateway
