#pragma once

// Where the gateway is: the bundle setting "GenerationAPIBaseURL". It must be an https URL; the token travels
// to it, so anything else is refused here (the application stops on it before any request is made).

#include <QJsonValue>
#include <QUrl>

#include <optional>

namespace velmo::gateway {

// The base URL when the setting is text holding a valid URL whose scheme is written exactly "https" and which
// names a host without a user name or password; none otherwise.
std::optional<QUrl> parseGenerationBaseURL(const std::optional<QJsonValue>& setting);

}  // namespace velmo::gateway
