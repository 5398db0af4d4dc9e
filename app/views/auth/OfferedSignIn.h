#pragma once

// A way in that whoever runs the application offers beside the service's own: the local studio signs its
// one user in with the password only it knows, so someone who signed out gets back in from the sign-in view
// without a secret or a restart. The sign-in view shows it as a button on its first step and runs it like
// any step there (busy while it runs, its refusal in words).

#include "auth/AuthClient.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmo::views::auth {

struct OfferedSignIn {
    // The button's text, such as "Sign in as local@korvandel.test".
    QString label;
    // Signs in through the application's own client.
    std::function<QCoro::Task<platform::Expected<velmo::auth::SignInStep, velmo::auth::AuthError>>(
        velmo::auth::AuthClient& client)>
        start;
};

}  // namespace velmo::views::auth
