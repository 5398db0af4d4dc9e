#pragma once

// A publishable key names its service instance: after the "pk_test_" or "pk_live_" prefix it carries the
// instance's host, base64-encoded and ended by "$". The client talks to that host over https and nowhere
// else.

#include <QString>
#include <QUrl>

#include <optional>

namespace velmo::auth {

// True when the key, trimmed of white space and line breaks, starts with one of the two publishable prefixes.
// A secret key pasted by mistake starts otherwise and must never be sent anywhere.
bool hasPublishableKeyPrefix(const QString& key);

// "https://<host>" for a well-formed key (trimmed first); none for a key that does not decode to a plain host
// name or address with an optional port.
std::optional<QUrl> frontendApiURL(const QString& publishableKey);

}  // namespace velmo::auth
