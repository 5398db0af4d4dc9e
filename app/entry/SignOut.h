#pragma once

// Ends the client's current session, or every session of the client when there is no current one.
//
// Thread: the GUI thread; resumes there.

#include "auth/AuthClient.h"

#include <QPointer>

#include <QCoro/QCoroTask>

namespace velmo::entry {

// Refused with a not-ready error when the client is gone.
QCoro::Task<platform::Expected<auth::Done, auth::AuthError>> signOutCurrentSession(
    QPointer<auth::AuthClient> client);

}  // namespace velmo::entry
