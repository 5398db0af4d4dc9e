#pragma once

// Reading the "Retry-After" header with which the service (or something in front of it) asks to be left
// alone: a number of seconds, or an HTTP date. Qt's RFC 2822 reader refuses the "GMT" every HTTP date ends
// with, so dates are read here, in the three forms HTTP allows: "Wed, 21 Oct 2026 07:28:00 GMT" (the one
// servers send), "Wednesday, 21-Oct-26 07:28:00 GMT" and "Wed Oct 21 07:28:00 2026".

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <optional>

namespace velmo::auth {

// The moment an HTTP date names, in UTC; none when the text is not one.
std::optional<QDateTime> parseHttpDate(QByteArrayView text);

// The pause a "Retry-After" value asks for as of `now`: its seconds, or the time left until its date (none
// left for a date that has passed). None when the value is empty, negative or unreadable.
std::optional<std::chrono::seconds> retryAfterDelay(QByteArrayView value, const QDateTime& now);

}  // namespace velmo::auth
