#pragma once

// How the gateway's failures become GenerationErrors: the status and "error" object of an HTTP response, and
// the code of an "error" event in a generation stream.

#include "gateway/GenerationError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmo::gateway {

// None when the response is good (status 200–299). `status` is none when the response is not an HTTP
// response. The body is read only for the error's message and code; a body that is not a JSON object counts
// as one without members.
std::optional<GenerationError> validateGatewayResponse(std::optional<int> status, const QByteArray& body);

// The error of a stream's "error" event; codes compare exactly.
GenerationError generationErrorForCode(const std::optional<QString>& code, const QString& message,
                                       bool retryable);

}  // namespace velmo::gateway
