#pragma once

// The authentication stand-in as the local studio runs it, inside the application's process and open to every
// process on the computer: the fake service with one account, whose password (a secret in the private folder)
// is the only way in. No e-mail or text code, reset or sign-up can be completed, client credentials and
// session tokens are random, and its server keeps no request history and bounds what a peer can cost it; so
// another user's process, like a stranger, can get no token.
//
// Thread: the GUI thread.

#include "fakes/auth/FakeAuthService.h"

namespace velmo::local_studio {

// Sets `service` up as above, with the account `email` signing in with `password`, and session tokens that
// last `tokenLifetimeSeconds`.
void servePasswordOnly(auth::fake::AuthService& service, const QString& email, const QString& password,
                       int tokenLifetimeSeconds);

}  // namespace velmo::local_studio
