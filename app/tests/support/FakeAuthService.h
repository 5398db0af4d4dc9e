/*
 * Answers the authentication requests a test client sends, from accounts, clients and sessions
 * held in memory. The constructor binds each route to a handler, and nearly all the work passes
 * through `withClient`, which finds the caller's record by its credential, lets the route's body
 * change it, and files it again under a new credential. Accounts belong to the whole service,
 * while sessions and half-finished sign-ins and sign-ups belong to one client record. A sign-in or
 * sign-up ends in `startSession`, after which the token route issues tokens that
 * `acceptsSessionToken` can check. Tests set the public fields to slow down or replace answers and
 * read the counters afterwards.
 */
#pragma once

// The authentication service's frontend API inside the test process, served over TLS on 127.0.0.1 by the fake
// gateway server. The client reaches it the way it reaches the real service: through the host encoded in a
// publishable key (`publishableKey()`), so the product needs no test switch.
//
// It keeps accounts, clients (one per client credential), sessions and sign-in and sign-up attempts. Every
// answer rotates the caller's client credential in the "Authorization" header and the previous one stops
// working, so a client that does not keep the rotated credential loses its sign-in. Session tokens are JWTs
// whose stated lifetime is `tokenLifetimeSeconds`.
//
// Header-only; no Q_OBJECT.

#include "support/gateway/FakeGateway.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace velmo::auth::fake {

using gateway::fake::Gateway;
using gateway::fake::RecordedRequest;
using gateway::fake::Response;

// The publishable key that names the service at 127.0.0.1 on this port: "pk_test_" and the base64 of
// "127.0.0.1:<port>$".
inline QString publishableKeyFor(quint16 port) {
    // The closing "$" is part of the text that gets encoded, right after the port, and is not
    // appended to the base64.
    return QStringLiteral("pk_test_") +
           QString::fromLatin1(QByteArray("127.0.0.1:" + QByteArray::number(port) + "$").toBase64());
}

class AuthService {
public:
    // The code every e-mail code flow accepts.
    static inline const QString emailCode = QStringLiteral("424242");

    AuthService() {
        // Without a body the client is left as it is and the answer simply describes it. The
        // caller's credential is rotated all the same.
        server_.route("GET", "/v1/client", [this](const RecordedRequest& r) {
            Response response = withClient(r, nullptr);
            delay(response, clientDelayMs);
            return response;
        });
        // Signing out ends every session but keeps the client record, so the credential returned
        // here still works and a later sign-in continues with the same client. The empty object
        // makes the answer carry the client itself.
        server_.route("DELETE", "/v1/client", [this](const RecordedRequest& r) {
            return withClient(r, [](ClientRecord& client) {
                for (Session& session : client.sessions) {
                    session.status = QStringLiteral("ended");
                }
                client.lastActiveSessionId.clear();
                return QJsonObject();
            });
        });
        server_.route("POST", "/v1/client/sign_ins",
                      [this](const RecordedRequest& r) { return createSignIn(r); });
        server_.route("POST", "/v1/client/sign_ups",
                      [this](const RecordedRequest& r) { return createSignUp(r); });
        // Identifiers are numbered, so the routes of the first few of each kind are known in advance.
        for (int n = 1; n <= 8; ++n) {
            // Paths exist for numbers 1 to 8 only, while the counters keep rising for as long as
            // the service lives. A test that needs a ninth session, sign-in or sign-up from one
            // service has to raise the loop's limit.
            const QString session = QStringLiteral("sess_") + QString::number(n);
            const QByteArray sessionPath = "/v1/client/sessions/" + session.toLatin1();
            server_.route("POST", sessionPath + "/tokens",
                          [this, session](const RecordedRequest& r) { return token(r, session); });
            // The session is marked as ended, not erased, so it still appears in the client's JSON
            // but gets no more tokens. An id the client does not hold changes nothing and is still
            // answered with 200.
            server_.route("POST", sessionPath + "/remove", [this, session](const RecordedRequest& r) {
                return withClient(r, [session](ClientRecord& client) {
                    for (Session& entry : client.sessions) {
                        if (entry.id == session) {
                            entry.status = QStringLiteral("ended");
                        }
                    }
                    return QJsonObject();
                });
            });
            const QByteArray signIn = "/v1/client/sign_ins/sia_" + QByteArray::number(n);
            server_.route("POST", signIn + "/prepare_first_factor", [this, n](const RecordedRequest& r) {
                // Counted before the client is looked up, so a request that is then refused is
                // included.
                ++emailsSent;
                return withClient(r, [n](ClientRecord&) {
                    return QJsonObject{{QStringLiteral("id"), QStringLiteral("sia_") + QString::number(n)},
                                       {QStringLiteral("status"), QStringLiteral("needs_first_factor")},
                                       {QStringLiteral("supported_first_factors"),
                                        QJsonArray{QJsonObject{
                                            {QStringLiteral("strategy"), QStringLiteral("email_code")}}}}};
                });
            });
            server_.route("POST", signIn + "/attempt_first_factor", [this](const RecordedRequest& r) {
                // The request is copied into the body, which reads the form fields from its own
                // copy.
                return withClient(r, [this, r](ClientRecord& client) -> Answer {
                    // The pending account is remembered per client, not per attempt number, so the
                    // latest e-mail sign-in of this client is the one the code completes. A value
                    // of -1 means that none was begun.
                    if (field(r, QStringLiteral("code")) != emailCode || client.signInAccount < 0) {
                        return refusal(422, QStringLiteral("form_code_incorrect"),
                                       QStringLiteral("Incorrect code"));
                    }
                    return startSession(client, client.signInAccount, QStringLiteral("sia"));
                });
            });
            const QByteArray signUp = "/v1/client/sign_ups/sua_" + QByteArray::number(n);
            server_.route("POST", signUp + "/prepare_verification", [this](const RecordedRequest& r) {
                ++emailsSent;
                return withClient(r, [](ClientRecord&) { return QJsonObject(); });
            });
            server_.route("POST", signUp + "/attempt_verification", [this](const RecordedRequest& r) {
                return withClient(r, [this, r](ClientRecord& client) -> Answer {
                    // An empty e-mail means that this client has not begun a sign-up, so even the
                    // right code is refused.
                    if (field(r, QStringLiteral("code")) != emailCode || client.signUpEmail.isEmpty()) {
                        return refusal(422, QStringLiteral("form_code_incorrect"),
                                       QStringLiteral("Incorrect code"));
                    }
                    // The account comes into being here, not when the sign-up is created.
                    // addAccount() appends, so the new account is the one at size() - 1, which is
                    // the index the session needs.
                    addAccount(client.signUpEmail, client.signUpPassword);
                    return startSession(client, accounts_.size() - 1, QStringLiteral("sua"));
                });
            });
        }
    }

    // The route handlers hold a pointer to this object, so a copy would share handlers that still
    // act on the original.
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    // Numbers start at 1 while indexes start at 0: the first account is "user_1" at index 0.
    // Accounts are never removed or reordered, which keeps the indexes stored in sessions valid.
    void addAccount(const QString& email, const QString& password) {
        const QString n = QString::number(accounts_.size() + 1);
        accounts_.append(Account{QStringLiteral("user_") + n, QStringLiteral("idn_") + n, email, password});
    }

    // Gives the account of `email` a name and, when `picture` is not empty, a profile picture served here.
    void setProfile(const QString& email, const QString& firstName, const QString& lastName,
                    const QByteArray& picture = QByteArray()) {
        // An unknown e-mail changes nothing. User data is read from the account for each answer,
        // so clients that are already signed in see the new name in their next one.
        for (Account& account : accounts_) {
            if (account.email != email) {
                continue;
            }
            account.firstName = firstName;
            account.lastName = lastName;
            // With no picture given, an image set earlier keeps its address; the names are
            // replaced in any case.
            if (!picture.isEmpty()) {
                // The account id makes the path unique, so the pictures of two accounts do not
                // replace each other.
                const QByteArray path = "/img/" + account.id.toLatin1() + ".png";
                server_.route("GET", path, Response::raw(200, QByteArrayLiteral("image/png"), picture));
                account.imageUrl = server_.url(QString::fromLatin1(path)).toString();
            }
        }
    }

    QString publishableKey() const { return publishableKeyFor(server_.port()); }

    const QList<RecordedRequest>& requests() const { return server_.requests(); }
    // The method must match exactly, but the path needs only to contain the part. "/sign_ins" thus
    // also counts the prepare and attempt requests beneath it; give a longer part to narrow the
    // count.
    int requestCount(const QByteArray& method, const QByteArray& pathPart) const {
        int count = 0;
        for (const RecordedRequest& request : server_.requests()) {
            if (request.method == method && request.path.contains(pathPart)) {
                ++count;
            }
        }
        return count;
    }
    // The one credential that still works for each client.
    QStringList validCredentials() const { return clients_.keys(); }
    // Whether `token` is a session token this service issued, for a session that is still active, and not
    // yet expired: what a gateway checks before it serves a request.
    bool acceptsSessionToken(const QString& token) const {
        const auto issued = issuedTokens_.constFind(token);
        // The last second is excluded: a token issued at 1000 with a lifetime of 60 is accepted up
        // to 1059 and refused from 1060 on. A scripted token is not in this table, so it is
        // refused here.
        if (issued == issuedTokens_.constEnd() || QDateTime::currentSecsSinceEpoch() >= issued->expiresAt) {
            return false;
        }
        for (const ClientRecord& client : clients_) {
            for (const Session& session : client.sessions) {
                // Session numbers come from one counter for the whole service, so at most one
                // session can match and its status settles the answer. Ending a session therefore
                // invalidates its tokens before they expire.
                if (session.id == issued->sessionId) {
                    return session.status == QStringLiteral("active");
                }
            }
        }
        return false;
    }
    // Connections that began a TLS handshake here, also from processes that do not trust the test authority.
    int handshakes() const { return server_.handshakes(); }

    // Read when a token is made, so a change affects later tokens and leaves the expiry of earlier
    // ones alone.
    int tokenLifetimeSeconds = 60;
    // When set, every session token request answers this text instead of a JWT.
    std::optional<QString> scriptedToken;
    // Milliseconds before each token answer is written, so concurrent requests overlap.
    int tokenDelayMs = 0;
    // Milliseconds before each answer to the client's state (its restore) is written, so a test can see the
    // application restoring.
    int clientDelayMs = 0;
    // Counts the requests to send a code, for sign-ins and sign-ups together. No mail is sent; the
    // code is always `emailCode`.
    int emailsSent = 0;

private:
    // The last three fields have defaults so that an account can be created from its ids, e-mail
    // and password alone.
    struct Account {
        QString id;
        QString emailId;
        QString email;
        QString password;
        QString firstName = {};
        QString lastName = {};
        QString imageUrl = {};
    };
    struct Session {
        QString id;
        // An index into `accounts_`, so later changes to the account show through; -1 means none.
        qsizetype account = -1;
        // Goes from "active" to "ended" and never back; signing in again creates a new session
        // instead.
        QString status = QStringLiteral("active");
    };
    // The state behind one credential. The record moves to a new key on each accepted request,
    // while its id stays the same.
    struct ClientRecord {
        QString id;
        QList<Session> sessions;
        QString lastActiveSessionId;
        qsizetype signInAccount = -1;
        QString signUpEmail;
        QString signUpPassword;
    };
    // What a route's body gives: the "response" member (empty: the client itself) or a whole refusal.
    struct Answer {
        // Both constructors are implicit, so a body can simply return either an object or a
        // refusal. A lambda that returns both kinds has to state `-> Answer`, because its return
        // type could not be deduced.
        Answer(QJsonObject object) : response(std::move(object)) {}
        Answer(Response refused) : refusal(std::move(refused)) {}
        QJsonObject response;
        std::optional<Response> refusal;
    };
    using Body = std::function<Answer(ClientRecord&)>;

    // The common path of the client routes: check the request, take the caller's record, run the
    // body on it, build the answer, and store the record under a new credential.
    Response withClient(const RecordedRequest& request, const Body& body) {
        // Checked before the credential is touched, so a request refused here leaves the old
        // credential working.
        if (!request.target.contains("_is_native=1")) {
            return refusal(400, QStringLiteral("native_api_disabled"),
                           QStringLiteral("Not a native request."));
        }
        const QString presented = QString::fromLatin1(request.header("authorization"));
        ClientRecord client;
        // A caller without a credential becomes a new client with no sessions. This is how a first
        // contact gets its credential.
        if (presented.isEmpty()) {
            client.id = QStringLiteral("client_") + QString::number(++clientCount_);
        } else if (clients_.contains(presented)) {
            // take() removes the record, so the presented credential stops working at once. The
            // body then changes this local copy, which is stored again below.
            client = clients_.take(presented);
        } else {
            // A credential already used up ends here too. Nothing is stored and no new credential
            // is returned, so the caller can go on only by starting as a new client.
            return refusal(401, QStringLiteral("authentication_invalid"), QStringLiteral("Unknown client."));
        }
        const Answer answer = body ? body(client) : Answer(QJsonObject());
        // Built after the body has run, so the client's JSON includes its changes. A refusal from
        // the body replaces the whole answer but still falls through to the rotation below, so a
        // wrong password also costs the caller its old credential.
        Response response =
            answer.refusal
                ? *answer.refusal
                : Response::json(200, QJsonObject{{QStringLiteral("response"),
                                                   answer.response.isEmpty() ? QJsonValue(clientJson(client))
                                                                             : QJsonValue(answer.response)},
                                                  {QStringLiteral("client"), clientJson(client)}});
        // The counter is shared by all clients, so no credential is ever repeated. The first
        // client gets "client_1.v1"; if a second one then makes contact it gets "client_2.v2", and
        // the first client's next answer carries "client_1.v3".
        const QString rotated = client.id + QStringLiteral(".v") + QString::number(++rotations_);
        clients_.insert(rotated, client);
        response.header("Authorization", rotated.toLatin1());
        return response;
    }

    // Holds the body back for `ms` milliseconds after the head.
    static void delay(Response& response, int ms) {
        // Zero leaves the response as it is. Otherwise the empty first piece puts the pause before
        // the real body, so this must come after the last change to the pieces.
        if (ms > 0) {
            response.pieceDelayMs = ms;
            response.pieces.prepend(QByteArray());
        }
    }

    static Response refusal(int status, const QString& code, const QString& message) {
        return Response::json(
            status, QJsonObject{{QStringLiteral("errors"),
                                 QJsonArray{QJsonObject{{QStringLiteral("code"), code},
                                                        {QStringLiteral("message"), message},
                                                        {QStringLiteral("long_message"), message}}}}});
    }

    static QString field(const RecordedRequest& request, const QString& name) {
        // Reads one field of a form-encoded body. A missing field gives an empty string, just like
        // an empty one. Percent escapes are decoded, so "%40" becomes "@", but QUrlQuery leaves a
        // plus sign as a plus and does not turn it into a space.
        QString value = QUrlQuery(QString::fromLatin1(request.body)).queryItemValue(name, QUrl::FullyDecoded);
        return value;
    }

    QJsonObject userJson(qsizetype account) const {
        // The index must be valid, as it is not checked. It holds because `startSession` is called
        // only with the index of an existing account.
        const Account& a = accounts_[account];
        // A name that was never set is sent as JSON null, not as an empty string. The picture's
        // address is sent as it is, even when empty.
        auto textOrNull = [](const QString& text) {
            return text.isEmpty() ? QJsonValue() : QJsonValue(text);
        };
        return QJsonObject{{QStringLiteral("id"), a.id},
                           {QStringLiteral("first_name"), textOrNull(a.firstName)},
                           {QStringLiteral("last_name"), textOrNull(a.lastName)},
                           {QStringLiteral("image_url"), a.imageUrl},
                           {QStringLiteral("primary_email_address_id"), a.emailId},
                           {QStringLiteral("email_addresses"),
                            QJsonArray{QJsonObject{{QStringLiteral("id"), a.emailId},
                                                   {QStringLiteral("email_address"), a.email}}}}};
    }

    // Ended sessions are listed too, with their status, so the client has to look at the status
    // and not just at the presence of a session.
    QJsonObject clientJson(const ClientRecord& client) const {
        QJsonArray sessions;
        for (const Session& session : client.sessions) {
            sessions.append(QJsonObject{{QStringLiteral("id"), session.id},
                                        {QStringLiteral("status"), session.status},
                                        {QStringLiteral("user"), userJson(session.account)}});
        }
        return QJsonObject{
            {QStringLiteral("object"), QStringLiteral("client")},
            {QStringLiteral("id"), client.id},
            {QStringLiteral("sessions"), sessions},
            {QStringLiteral("last_active_session_id"),
             client.lastActiveSessionId.isEmpty() ? QJsonValue() : QJsonValue(client.lastActiveSessionId)}};
    }

    // Adds the session to the record being handled; it lasts because `withClient` stores that
    // record afterwards. The new session becomes the last active one, and older sessions of the
    // client stay active beside it. The attempt id is only echoed in the answer.
    QJsonObject startSession(ClientRecord& client, qsizetype account, const QString& attemptId) {
        const QString id = QStringLiteral("sess_") + QString::number(++sessionCount_);
        client.sessions.append(Session{id, account});
        client.lastActiveSessionId = id;
        return QJsonObject{{QStringLiteral("id"), attemptId},
                           {QStringLiteral("status"), QStringLiteral("complete")},
                           {QStringLiteral("created_session_id"), id}};
    }

    qsizetype accountFor(const QString& email) const {
        for (qsizetype index = 0; index < accounts_.size(); ++index) {
            // Exact comparison, including case. With two accounts of the same e-mail the one added
            // first wins.
            if (accounts_[index].email == email) {
                return index;
            }
        }
        return -1;
    }

    Response createSignIn(const RecordedRequest& request) {
        return withClient(request, [this, request](ClientRecord& client) -> Answer {
            const qsizetype account = accountFor(field(request, QStringLiteral("identifier")));
            // The number is used up even when the account is then not found, so failed attempts
            // also count towards the numbered routes set up in the constructor.
            const QString attemptId = QStringLiteral("sia_") + QString::number(++signInCount_);
            if (account < 0) {
                return refusal(422, QStringLiteral("form_identifier_not_found"),
                               QStringLiteral("Couldn't find your account."));
            }
            // A password sign-in is settled in this single request, with a session or a refusal.
            // Any other strategy falls through to the e-mail code flow.
            if (field(request, QStringLiteral("strategy")) == QStringLiteral("password")) {
                if (field(request, QStringLiteral("password")) != accounts_[account].password) {
                    return refusal(
                        422, QStringLiteral("form_password_incorrect"),
                        QStringLiteral("Password is incorrect. Try again, or use another method."));
                }
                return startSession(client, account, attemptId);
            }
            // Remembered for the attempt route, which receives the code but not the e-mail
            // address.
            client.signInAccount = account;
            return QJsonObject{
                {QStringLiteral("id"), attemptId},
                {QStringLiteral("status"), QStringLiteral("needs_first_factor")},
                {QStringLiteral("supported_first_factors"),
                 QJsonArray{QJsonObject{{QStringLiteral("strategy"), QStringLiteral("email_code")},
                                        {QStringLiteral("email_address_id"), accounts_[account].emailId}}}}};
        });
    }

    Response createSignUp(const RecordedRequest& request) {
        return withClient(request, [this, request](ClientRecord& client) -> Answer {
            const QString email = field(request, QStringLiteral("email_address"));
            if (accountFor(email) >= 0) {
                return refusal(422, QStringLiteral("form_identifier_exists"),
                               QStringLiteral("That email address is taken."));
            }
            // Only noted on the client for now, so the address stays free and cannot sign in until
            // the code has been confirmed. A refused sign-up does not get this far and uses up no
            // number.
            client.signUpEmail = email;
            client.signUpPassword = field(request, QStringLiteral("password"));
            return QJsonObject{
                {QStringLiteral("id"), QStringLiteral("sua_") + QString::number(++signUpCount_)},
                {QStringLiteral("status"), QStringLiteral("missing_requirements")},
                {QStringLiteral("unverified_fields"), QJsonArray{QStringLiteral("email_address")}}};
        });
    }

    Response token(const RecordedRequest& request, const QString& sessionId) {
        Response response = withClient(request, [this, sessionId](ClientRecord& client) -> Answer {
            // Only the caller's own sessions are searched, so the id of another client's session
            // is refused just like an ended or unknown one.
            for (const Session& session : client.sessions) {
                if (session.id == sessionId && session.status == QStringLiteral("active")) {
                    // value_or() evaluates its argument first, so a JWT is made and recorded even
                    // when the scripted text is what gets sent.
                    return QJsonObject{{QStringLiteral("object"), QStringLiteral("token")},
                                       {QStringLiteral("jwt"), scriptedToken.value_or(jwt(sessionId))}};
                }
            }
            return refusal(401, QStringLiteral("session_not_found"), QStringLiteral("Session not found."));
        });
        // The token endpoint answers the token object itself, without the client envelope.
        if (response.status == 200) {
            // Unwraps the answer `withClient` has just built, whose body is its first piece. The
            // rotated credential is in the header and is not affected. Refusals keep their own
            // form.
            const QJsonObject envelope = QJsonDocument::fromJson(response.pieces.value(0)).object();
            response.pieces = {QJsonDocument(envelope.value(QStringLiteral("response")).toObject())
                                   .toJson(QJsonDocument::Compact)};
        }
        // Last on purpose: the empty piece that delay() puts in front would otherwise be taken for
        // the body above.
        delay(response, tokenDelayMs);
        return response;
    }

    QString jwt(const QString& sessionId) {
        // Taken once and used for both the token's claims and the recorded expiry, so the two
        // cannot differ by a second.
        const qint64 issued = QDateTime::currentSecsSinceEpoch();
        const QString token = encodeJwt(sessionId, issued);
        issuedTokens_.insert(token, IssuedToken{sessionId, issued + tokenLifetimeSeconds});
        return token;
    }

    QString encodeJwt(const QString& sessionId, qint64 issued) {
        const auto part = [](const QJsonObject& object) {
            // JWT parts use the URL-safe base64 alphabet without padding.
            return QString::fromLatin1(
                QJsonDocument(object)
                    .toJson(QJsonDocument::Compact)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        // The rising "n" keeps tokens distinct: two made for one session within the same second
        // would otherwise be identical and share one entry in `issuedTokens_`. The third part is
        // fixed text, so a token is recognised by looking it up in that table.
        return part(QJsonObject{{QStringLiteral("alg"), QStringLiteral("RS256")}}) + QLatin1Char('.') +
               part(QJsonObject{{QStringLiteral("sid"), sessionId},
                                {QStringLiteral("iat"), issued},
                                {QStringLiteral("exp"), issued + tokenLifetimeSeconds},
                                {QStringLiteral("n"), ++tokensIssued_}}) +
               QStringLiteral(".signature");
    }

    // Holds the session's id, not its state, so that `acceptsSessionToken` looks up the current
    // status each time.
    struct IssuedToken {
        QString sessionId;
        qint64 expiresAt = 0;
    };

    Gateway server_;
    // Only ever appended to, because sessions and pending sign-ins refer to accounts by index.
    QList<Account> accounts_;
    QMap<QString, IssuedToken> issuedTokens_;
    // Keyed by the credential that currently works. Each client has exactly one entry between
    // requests, and none while its own request is being handled.
    QMap<QString, ClientRecord> clients_;
    int clientCount_ = 0;
    int rotations_ = 0;
    int sessionCount_ = 0;
    int signInCount_ = 0;
    int signUpCount_ = 0;
    int tokensIssued_ = 0;
};

}  // namespace velmo::auth::fake
