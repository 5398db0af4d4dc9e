#pragma once

// Ends the client's current session, or every session of the client when there is no current one.
//
// Thread: the GUI thread; resumes there.

#include "auth/AuthClient.h"

#include <QPointer>

#include <QCoro/QCoroTask>

namespace velmo::views::account {

// Refused with a not-ready error when the client is gone.
QCoro::Task<platform::Expected<velmo::auth::Done, velmo::auth::AuthError>> signOutCurrentSession(
    QPointer<velmo::auth::AuthClient> client);

}  // namespace velmo::views::account
