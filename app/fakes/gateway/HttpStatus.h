#pragma once

// The reason phrase the fake servers write after an HTTP status code.
//
// Thread: any.

#include <QByteArray>

namespace velmo::gateway::fake {

// "OK", "Not Found", … for the statuses the fakes answer; "Status" for another.
QByteArray reasonPhrase(int status);

}  // namespace velmo::gateway::fake
