#pragma once

// Reading the service's answers: the client object (its sessions and their users), sign-in and sign-up
// attempts and the step a sign-in asks for next, the instance's enabled social providers, and what an answer
// outside 2xx means.

#include "auth/AuthTypes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace velmo::auth {

struct ClientState {
    std::optional<AuthUser> user;
    std::optional<AuthSession> session;
    std::optional<PendingSession> pending;
};

// The signed-in state a client object describes: its active session (the one named by `preferredSessionId`
// when that one is active, else the client's last active one) and that session's user; without an active
// one, the preferred or last active session when it waits for a task. A null or unreadable client means
// nobody is signed in.
ClientState readClientState(const QJsonValue& client, const QString& preferredSessionId = {});

// What an answer outside 2xx means. The service's own JSON error envelope gives its text and code, and only
// it can say that the client or session is invalid (`notSignedIn`); anything else (an HTML page from a proxy
// or firewall, an empty body) says nothing about the stored sign-in. 429 and 5xx are `rateLimited` and
// `unavailable` whoever sent them. Any other 4xx whose code says the session or client is over
// (`saysSignInIsGone`) is `notSignedIn`.
AuthError refusalError(int status, const QJsonDocument& body);

// Whether a refusal's code says the credential's client is over (revoked, expired, ended, removed,
// replaced, not found or invalid, as "client_not_found" or "authentication_invalid" say), or that the
// client or the session asked about is: what signs the user out.
bool saysClientIsGone(const QString& code);
bool saysSignInIsGone(const QString& code);

// A sign-in or sign-up attempt from the "response" member of an answer.
struct Attempt {
    QString id;
    QString status;
    QString createdSessionId;
    QJsonObject object;
};
std::optional<Attempt> readAttempt(const QJsonObject& body);

// The step a sign-in object asks for; none for a status this client cannot continue. Factors of strategies
// it does not offer are left out.
std::optional<SignInStep> readSignInStep(const QJsonObject& signIn);

// What an environment object offers. `providerOrder` is the order in which the answer's text lists the
// social providers (a parsed object keeps its keys sorted); providers it does not name come after, sorted.
// A provider the service marks as not to be chosen or as deprecated is left out, as is one not enabled for
// signing in.
AuthEnvironment readEnvironment(const QJsonObject& environment, const QStringList& providerOrder = {});

// The service's verdict on a sign-up attempt: the details still missing (known ones in form order), or
// none when it misses one that this client cannot ask for.
std::optional<QList<SignUpField>> readMissingSignUpFields(const QJsonObject& signUp);

}  // namespace velmo::auth
