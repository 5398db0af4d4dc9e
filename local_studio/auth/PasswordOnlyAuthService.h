#pragma once

// The authentication service's frontend API as the local studio serves it, inside the application's process
// and open to every process on the computer: one account, whose password (a secret in the private folder) is
// the only way in. It answers what the application's client asks on the way: the environment (password
// sign-in alone: no e-mail or text code, reset, social provider or sign-up), the client's state, a sign-in
// with the password (at once, or after the identifier), session tokens, signing out. Every answer rotates the
// caller's client credential in the "Authorization" header and the previous one stops working; credentials
// and session tokens are random, so neither can be guessed. It keeps no request history, at most a bounded
// number of clients and tokens, and its server bounds what a peer can cost it; so another user's process,
// like a stranger, can get no token.
//
// Thread: the GUI thread (its server answers from the event loop).

#include "local_studio/auth/AuthStandIn.h"
#include "local_studio/gateway/HttpServer.h"
#include "local_studio/server/IssuedTokens.h"

#include <QJsonObject>
#include <QMap>

namespace velmo::local_studio {

class PasswordOnlyAuthService final : public AuthStandIn {
public:
    PasswordOnlyAuthService(const loopback::ServerIdentity& identity, LocalAccount account);

    PasswordOnlyAuthService(const PasswordOnlyAuthService&) = delete;
    PasswordOnlyAuthService& operator=(const PasswordOnlyAuthService&) = delete;

    QString publishableKey() const override;
    bool acceptsSessionToken(const QString& token) const override;
    // Clients it keeps now, one per credential that still works.
    qsizetype keptClients() const { return clients_.size(); }

    // Clients kept at once at most.
    static constexpr qsizetype kKeptClients = 64;

private:
    struct Session {
        QString id;
        bool active = true;
    };
    struct Client {
        QString id;
        QList<Session> sessions;
        QString lastActiveSessionId;
        // The sign-in begun with the identifier alone, waiting for the password; empty for none.
        QString signInId;
    };
    // The "response" member of an answer (empty: the client itself), or the whole refusal.
    struct Answer {
        Answer(QJsonObject object) : response(std::move(object)) {}
        static Answer refused(int status, const QString& code, const QString& message,
                              const QString& parameter = {});
        QJsonObject response;
        int status = 200;
    };
    using Body = std::function<Answer(Client&)>;
    using Exchange = std::shared_ptr<HttpExchange>;

    // Answers with the caller's client, made when it shows no credential, and a rotated credential.
    void withClient(const Exchange& exchange, const Body& body, bool bare = false);
    void route(const QByteArray& method, const QByteArray& path, ExchangeHandler handler,
               bool prefix = false);

    static QJsonObject environment();
    QJsonObject clientJson(const Client& client) const;
    QJsonObject userJson() const;
    Answer signIn(Client& client, const HttpExchange& exchange);
    Answer signInStep(Client& client, const HttpExchange& exchange, const QString& signInId,
                      const QString& action);
    Answer passwordAttempt(Client& client, const QString& password, const QString& attemptId);
    Answer token(Client& client, const QString& sessionId);
    void forgetClientsBeyondCap();

    LocalAccount account_;
    QMap<QString, Client> clients_;
    loopback::IssuedTokens issuedTokens_;
    int clientCount_ = 0;
    int sessionCount_ = 0;
    int signInCount_ = 0;
    // Last, so it goes first: its handlers point at the state above.
    HttpServer server_;
};

// The password-only stand-in, for Services.
std::unique_ptr<AuthStandIn> passwordOnlyAuth(const loopback::ServerIdentity& identity,
                                              const LocalAccount& account);

}  // namespace velmo::local_studio
