#pragma once

// Reading the service's answers: the client object (its sessions and their users), sign-in and sign-up
// attempts, and the error list of a refusal.

#include "auth/AuthTypes.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace velmo::auth {

struct ClientState {
    std::optional<AuthUser> user;
    std::optional<AuthSession> session;
};

// The signed-in state a client object describes: its active session (the one named by `preferredSessionId`
// when that one is active, else the client's last active one) and that session's user. A null or unreadable
// client means nobody is signed in.
ClientState readClientState(const QJsonValue& client, const QString& preferredSessionId = {});

// The error a refusal carries: the first error's long message, else its message, else a general text.
// 401 and 403 mean the stored sign-in is not valid any more.
AuthError refusalError(int status, const QJsonObject& body);

// A sign-in or sign-up attempt from the "response" member of an answer.
struct Attempt {
    QString id;
    QString status;
    QString createdSessionId;
    QJsonObject object;
};
std::optional<Attempt> readAttempt(const QJsonObject& body);

}  // namespace velmo::auth
