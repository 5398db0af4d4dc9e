#pragma once

// The reason phrase the loopback servers write after an HTTP status code.
//
// Thread: any.

#include <QByteArray>

namespace velmo::loopback {

// "OK", "Not Found", … for the statuses the loopback servers answer; "Status" for another.
QByteArray reasonPhrase(int status);

}  // namespace velmo::loopback
