/*
 * Plays the authentication service for one local account, answering JSON from a local server.
 * Handlers that act on a client go through withClient, which finds or starts the client behind the
 * Authorization header, runs the handler's body on it and files it again under a fresh credential.
 * A sign-in runs from signIn, directly or by way of signInStep, to passwordAttempt, which opens a
 * session; token then issues short-lived JWTs for that session. acceptsSessionToken checks tokens
 * against the same session records, so ending a session cuts off its tokens before they expire.
 */
#include "local_studio/auth/PasswordOnlyAuthService.h"

#include "local_studio/server/SessionToken.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace velmo::local_studio {
namespace {

// Its requests are a few hundred bytes of form fields; its one client makes a handful of connections.
constexpr qsizetype kFormBodyLimit = 64 * 1024;
constexpr loopback::ConnectionLimits kConnectionLimits{16, std::chrono::seconds(30)};

// Parses the form body anew on each call. Percent escapes are decoded, so "a%40b" reads as "a@b",
// and a missing field gives an empty string, which callers treat like an empty value.
QString field(const HttpExchange& exchange, const QString& name) {
    return QUrlQuery(QString::fromLatin1(exchange.request().body)).queryItemValue(name, QUrl::FullyDecoded);
}

// With a single account the ids can be fixed. userJson uses kEmailId twice, as the primary address
// id and as the id of the listed address, and the two must stay equal for the reference to
// resolve.
const QString kUserId = QStringLiteral("user_1");
const QString kEmailId = QStringLiteral("idn_1");

}  // namespace

std::unique_ptr<AuthStandIn> passwordOnlyAuth(const loopback::ServerIdentity& identity,
                                              const LocalAccount& account) {
    return std::make_unique<PasswordOnlyAuthService>(identity, account);
}

// Builds the error document: an "errors" array with one entry. A `parameter` such as "password"
// adds {"param_name": "password"} under "meta", naming the form field at fault; without one,
// "meta" is left out. Callers pass a status other than 200, which makes withClient send the
// document without its envelope.
PasswordOnlyAuthService::Answer PasswordOnlyAuthService::Answer::refused(int status, const QString& code,
                                                                         const QString& message,
                                                                         const QString& parameter) {
    QJsonObject error{{QStringLiteral("code"), code},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("long_message"), message}};
    if (!parameter.isEmpty()) {
        error.insert(QStringLiteral("meta"), QJsonObject{{QStringLiteral("param_name"), parameter}});
    }
    Answer answer(QJsonObject{{QStringLiteral("errors"), QJsonArray{error}}});
    answer.status = status;
    return answer;
}

// Registers all routes up front. The handlers capture `this`, so the object must stay at one
// address for as long as its server can call them.
PasswordOnlyAuthService::PasswordOnlyAuthService(const loopback::ServerIdentity& identity,
                                                 LocalAccount account)
    : account_(std::move(account)),
      // Every route is open: the frontend API is how one signs in in the first place.
      server_(identity, kConnectionLimits, [](const RecordedRequest&) { return true; }) {
    route("GET", "/v1/environment",
          [](const Exchange& exchange) { exchange->respondJson(200, environment()); });
    route("GET", "/v1/client", [this](const Exchange& exchange) {
        // A credential it has no client for reads as nobody signed in: the envelope without a client.
        const QString presented = QString::fromLatin1(exchange->request().header("authorization"));
        // This test comes before withClient because withClient would answer an unknown credential
        // with 401. Here no client is started and no credential is issued.
        if (!presented.isEmpty() && !clients_.contains(presented)) {
            exchange->respondJson(200, QJsonObject{{QStringLiteral("response"), QJsonValue()},
                                                   {QStringLiteral("client"), QJsonValue()}});
            return;
        }
        withClient(exchange, nullptr);
    });
    route("DELETE", "/v1/client", [this](const Exchange& exchange) {
        withClient(exchange, [](Client& client) {
            // Sessions are marked ended rather than erased, so the returned client still lists
            // them, while token and acceptsSessionToken refuse them from now on. The empty object
            // returned below makes withClient put the client itself in "response".
            for (Session& session : client.sessions) {
                session.active = false;
            }
            client.lastActiveSessionId.clear();
            return QJsonObject();
        });
    });
    route("POST", "/v1/client/sign_ins", [this](const Exchange& exchange) {
        withClient(exchange, [this, exchange](Client& client) { return signIn(client, *exchange); });
    });
    // Nobody signs up, and so no step of a sign-up goes anywhere.
    const auto noSignUp = [this](const Exchange& exchange) {
        withClient(exchange, [](Client&) {
            return Answer::refused(422, QStringLiteral("sign_up_restricted"),
                                   QStringLiteral("Sign-ups are not open on this computer."));
        });
    };
    route("POST", "/v1/client/sign_ups", noSignUp);
    route("POST", "/v1/client/sign_ups/", noSignUp, true);
    route("PATCH", "/v1/client/sign_ups/", noSignUp, true);
    // "/v1/client/sign_ins/<id>[/<action>]" and "/v1/client/sessions/<id>/<action>".
    const auto signInPath = [this](const Exchange& exchange) {
        // Both prefixes cut with mid(20) here and below are exactly 20 characters long, so a
        // changed path needs a changed number. "/v1/client/sign_ins/sia_3/attempt_first_factor"
        // leaves "sia_3" and "attempt_first_factor"; with no second part the action becomes
        // "reload".
        const QList<QByteArray> parts = exchange->request().path.mid(20).split('/');
        const QString id = QString::fromLatin1(parts.value(0));
        const QString action =
            parts.size() > 1 ? QString::fromLatin1(parts.value(1)) : QStringLiteral("reload");
        withClient(exchange, [this, exchange, id, action](Client& client) {
            return signInStep(client, *exchange, id, action);
        });
    };
    route("POST", "/v1/client/sign_ins/", signInPath, true);
    route("GET", "/v1/client/sign_ins/", signInPath, true);
    route(
        "POST", "/v1/client/sessions/",
        [this](const Exchange& exchange) {
            const QList<QByteArray> parts = exchange->request().path.mid(20).split('/');
            const QString id = QString::fromLatin1(parts.value(0));
            const QByteArray action = parts.value(1);
            if (action == "tokens") {
                // The final `true` asks for a bare answer: the token document goes out without the
                // envelope, though the credential still rotates as on other calls.
                withClient(
                    exchange, [this, id](Client& client) { return token(client, id); }, true);
                return;
            }
            withClient(exchange, [id, action](Client& client) {
                if (action != "remove") {
                    return Answer::refused(404, QStringLiteral("resource_not_found"),
                                           QStringLiteral("No such endpoint."));
                }
                // Only the named session ends; one that had already ended stays so. An id the
                // client does not hold changes nothing and still gets a successful answer.
                for (Session& session : client.sessions) {
                    session.active = session.active && session.id != id;
                }
                return Answer(QJsonObject());
            });
        },
        true);
}

// The key is derived from the port the server is listening on, so it leads a client to this very
// instance.
QString PasswordOnlyAuthService::publishableKey() const {
    return loopback::publishableKeyFor(static_cast<quint16>(server_.url().port()));
}

// Two checks must pass: the token has to be one kept by token() and valid at the current time, and
// its session has to be active still. The second is looked up afresh on each call, so a sign-out
// takes effect at once. A session whose client was dropped by forgetClientsBeyondCap is no longer
// found, and its tokens are refused too.
bool PasswordOnlyAuthService::acceptsSessionToken(const QString& token) const {
    const auto sessionId = issuedTokens_.sessionOf(token, QDateTime::currentSecsSinceEpoch());
    if (!sessionId) {
        return false;
    }
    for (const Client& client : clients_) {
        for (const Session& session : client.sessions) {
            if (session.id == *sessionId) {
                return session.active;
            }
        }
    }
    return false;
}

// Gives all routes the same body limit and open access; what a caller may do is decided later, by
// the credential in withClient. `prefix` is for paths that carry an id after the registered part.
void PasswordOnlyAuthService::route(const QByteArray& method, const QByteArray& path, ExchangeHandler handler,
                                    bool prefix) {
    server_.route(method, path, std::move(handler), kFormBodyLimit, prefix, HttpServer::Access::anyone);
}

// Runs `body` on the caller's client and sends its answer. No credential starts a new client, a
// known one resumes its client, and an unknown one gets 401 without `body` being run. A null
// `body` just reports the client.
void PasswordOnlyAuthService::withClient(const Exchange& exchange, const Body& body, bool bare) {
    const RecordedRequest& request = exchange->request();
    if (!request.target.contains("_is_native=1")) {
        const Answer refused = Answer::refused(400, QStringLiteral("native_api_disabled"),
                                               QStringLiteral("Not a native request."));
        exchange->respondJson(refused.status, refused.response);
        return;
    }
    const QString presented = QString::fromLatin1(request.header("authorization"));
    Client client;
    if (presented.isEmpty()) {
        // The counter only grows, so a number is not reused after its client is dropped, and
        // forgetClientsBeyondCap can read age from it. Room is made before the new client is
        // inserted at the end, which keeps the map within the cap.
        client.id = QStringLiteral("client_") + QString::number(++clientCount_);
        forgetClientsBeyondCap();
    } else if (clients_.contains(presented)) {
        // Taking the entry out retires the old credential: each one works for a single request. A
        // second request sent with the same value is unknown by then, so callers must go on with
        // the credential from the latest answer.
        client = clients_.take(presented);
    } else {
        const Answer refused =
            Answer::refused(401, QStringLiteral("authentication_invalid"), QStringLiteral("Unknown client."));
        exchange->respondJson(refused.status, refused.response);
        return;
    }
    // `body` changes the local copy, and the envelope is built afterwards, so "client" shows the
    // state after the change, such as a session just opened.
    const Answer answer = body ? body(client) : Answer(QJsonObject());
    QJsonObject document;
    if (answer.status != 200 || bare) {
        document = answer.response;
    } else {
        // An empty response stands for the client itself, which then appears under both keys; a
        // sign-in answer keeps its own document in "response" beside the updated client.
        document = QJsonObject{
            {QStringLiteral("response"),
             answer.response.isEmpty() ? QJsonValue(clientJson(client)) : QJsonValue(answer.response)},
            {QStringLiteral("client"), clientJson(client)}};
    }
    // The credential is the client's secret: unpredictable, so nobody can present another's.
    const QString rotated = client.id + QLatin1Char('.') + loopback::randomText();
    // This runs for refusals from `body` as well. After a wrong password the client is stored
    // again with its pending sign-in, and the 422 answer carries the credential for the next try;
    // returning early would lose the client taken out above.
    clients_.insert(rotated, client);
    exchange->respond(answer.status, "application/json",
                      QJsonDocument(document).toJson(QJsonDocument::Compact),
                      {{"Authorization", rotated.toLatin1()}});
}

// Depends on neither the account nor any client, so its route answers without a credential and
// leaves the client map alone.
QJsonObject PasswordOnlyAuthService::environment() {
    // The address signs in with its password alone, and nobody signs up.
    const QJsonObject attributes{
        {QStringLiteral("email_address"),
         QJsonObject{{QStringLiteral("enabled"), true},
                     {QStringLiteral("used_for_first_factor"), true},
                     {QStringLiteral("first_factors"), QJsonArray()},
                     {QStringLiteral("verifications"), QJsonArray{QStringLiteral("email_code")}}}},
        {QStringLiteral("password"),
         QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("required"), true}}},
        {QStringLiteral("username"), QJsonObject{{QStringLiteral("enabled"), false},
                                                 {QStringLiteral("required"), false},
                                                 {QStringLiteral("used_for_first_factor"), false}}}};
    const QJsonObject signUp{{QStringLiteral("legal_consent_enabled"), false},
                             {QStringLiteral("mode"), QStringLiteral("restricted")}};
    return QJsonObject{
        {QStringLiteral("display_config"), QJsonObject{{QStringLiteral("terms_url"), QString()},
                                                       {QStringLiteral("privacy_policy_url"), QString()}}},
        {QStringLiteral("user_settings"), QJsonObject{{QStringLiteral("attributes"), attributes},
                                                      {QStringLiteral("sign_up"), signUp},
                                                      {QStringLiteral("social"), QJsonObject()}}}};
}

// Every session carries this same user. Names are null because the account holds only an address
// and a password.
QJsonObject PasswordOnlyAuthService::userJson() const {
    return QJsonObject{{QStringLiteral("id"), kUserId},
                       {QStringLiteral("first_name"), QJsonValue()},
                       {QStringLiteral("last_name"), QJsonValue()},
                       {QStringLiteral("image_url"), QString()},
                       {QStringLiteral("primary_email_address_id"), kEmailId},
                       {QStringLiteral("email_addresses"),
                        QJsonArray{QJsonObject{{QStringLiteral("id"), kEmailId},
                                               {QStringLiteral("email_address"), account_.email}}}}};
}

// Lists ended sessions along with active ones, told apart by "status". An empty last session id
// becomes JSON null, not an empty string, so that nobody signed in is explicit.
QJsonObject PasswordOnlyAuthService::clientJson(const Client& client) const {
    QJsonArray sessions;
    for (const Session& session : client.sessions) {
        sessions.append(QJsonObject{
            {QStringLiteral("id"), session.id},
            {QStringLiteral("status"), session.active ? QStringLiteral("active") : QStringLiteral("ended")},
            {QStringLiteral("user"), userJson()}});
    }
    return QJsonObject{
        {QStringLiteral("object"), QStringLiteral("client")},
        {QStringLiteral("id"), client.id},
        {QStringLiteral("sessions"), sessions},
        {QStringLiteral("last_active_session_id"),
         client.lastActiveSessionId.isEmpty() ? QJsonValue() : QJsonValue(client.lastActiveSessionId)}};
}

// Starts a sign-in in one of two ways. With the strategy "password" the same request is checked at
// once; with no strategy the attempt is remembered and the caller finishes it through signInStep.
// The identifier must equal the account's address exactly, including case.
PasswordOnlyAuthService::Answer PasswordOnlyAuthService::signIn(Client& client,
                                                                const HttpExchange& exchange) {
    if (field(exchange, QStringLiteral("identifier")) != account_.email) {
        return Answer::refused(422, QStringLiteral("form_identifier_not_found"),
                               QStringLiteral("Couldn't find your account."), QStringLiteral("identifier"));
    }
    const QString attemptId = QStringLiteral("sia_") + QString::number(++signInCount_);
    const QString strategy = field(exchange, QStringLiteral("strategy"));
    if (strategy == QStringLiteral("password")) {
        return passwordAttempt(client, field(exchange, QStringLiteral("password")), attemptId);
    }
    if (!strategy.isEmpty()) {
        return Answer::refused(422, QStringLiteral("strategy_for_user_invalid"),
                               QStringLiteral("This sign-in method is not enabled."),
                               QStringLiteral("strategy"));
    }
    // The identifier alone: the password is the one factor that follows.
    client.signInId = attemptId;
    return QJsonObject{{QStringLiteral("object"), QStringLiteral("sign_in")},
                       {QStringLiteral("id"), attemptId},
                       {QStringLiteral("status"), QStringLiteral("needs_first_factor")},
                       {QStringLiteral("supported_first_factors"),
                        QJsonArray{QJsonObject{{QStringLiteral("strategy"), QStringLiteral("password")}}}},
                       {QStringLiteral("supported_second_factors"), QJsonValue()}};
}

// Continues the sign-in that signIn left pending on this client. The id has to match that client's
// own, so an attempt started by one client cannot be finished by another.
PasswordOnlyAuthService::Answer PasswordOnlyAuthService::signInStep(Client& client,
                                                                    const HttpExchange& exchange,
                                                                    const QString& signInId,
                                                                    const QString& action) {
    // The empty check matters: with nothing pending the stored id is empty too, and a path ending
    // in "sign_ins/" would otherwise match it.
    if (signInId.isEmpty() || client.signInId != signInId) {
        return Answer::refused(404, QStringLiteral("resource_not_found"), QStringLiteral("No such sign-in."));
    }
    if (action == QStringLiteral("attempt_first_factor") &&
        field(exchange, QStringLiteral("strategy")) == QStringLiteral("password")) {
        return passwordAttempt(client, field(exchange, QStringLiteral("password")), signInId);
    }
    // No code is ever sent or accepted, and no password is reset: the password is the only way in.
    return Answer::refused(422, QStringLiteral("strategy_for_user_invalid"),
                           QStringLiteral("Only the password signs in on this computer."),
                           QStringLiteral("strategy"));
}

// The shared last step of both sign-in routes. A wrong password changes nothing on the client, so
// a pending attempt can be tried again under the same id.
PasswordOnlyAuthService::Answer PasswordOnlyAuthService::passwordAttempt(Client& client,
                                                                         const QString& password,
                                                                         const QString& attemptId) {
    if (password != account_.password) {
        return Answer::refused(422, QStringLiteral("form_password_incorrect"),
                               QStringLiteral("Password is incorrect. Try again, or use another method."),
                               QStringLiteral("password"));
    }
    // Session numbers are shared by all clients, which lets acceptsSessionToken stop at the first
    // session with a matching id. Clearing the pending id afterwards means a finished attempt
    // cannot be used twice.
    const QString id = QStringLiteral("sess_") + QString::number(++sessionCount_);
    client.sessions.append(Session{id});
    client.lastActiveSessionId = id;
    client.signInId.clear();
    return QJsonObject{{QStringLiteral("object"), QStringLiteral("sign_in")},
                       {QStringLiteral("id"), attemptId},
                       {QStringLiteral("status"), QStringLiteral("complete")},
                       {QStringLiteral("created_session_id"), id}};
}

// Issues a token only for an active session of the calling client; another client's session id is
// refused like an unknown one.
PasswordOnlyAuthService::Answer PasswordOnlyAuthService::token(Client& client, const QString& sessionId) {
    const bool active =
        std::any_of(client.sessions.begin(), client.sessions.end(),
                    [&](const Session& session) { return session.id == sessionId && session.active; });
    if (!active) {
        return Answer::refused(401, QStringLiteral("session_not_found"),
                               QStringLiteral("Session not found."));
    }
    const qint64 issued = QDateTime::currentSecsSinceEpoch();
    // Lifetimes count in whole seconds: issued at 1000 with the default of 60, a token expires at
    // 1060. It has to be kept with its session id, or acceptsSessionToken would not know it.
    const qint64 expires = issued + account_.tokenLifetimeSeconds;
    const QString jwt = loopback::sessionJwt(sessionId, issued, expires);
    issuedTokens_.keep(jwt, sessionId, issued, expires);
    // The token endpoint answers the token itself, without the client envelope.
    return QJsonObject{{QStringLiteral("object"), QStringLiteral("token")}, {QStringLiteral("jwt"), jwt}};
}

void PasswordOnlyAuthService::forgetClientsBeyondCap() {
    // Anyone may start a client without credentials; past the cap the oldest one without an active session
    // goes (or the oldest of all), so starting clients in a loop costs a bounded amount of memory.
    if (clients_.size() < kKeptClients) {
        return;
    }
    // Pairs compare by their first part, and false sorts before true, so clients without an active
    // session go first and the lower number decides among equals. With client_3 active and
    // client_7 and client_9 not, client_7 is dropped. The number is compared as an integer because
    // as text "10" would sort before "9".
    const auto rank = [](const Client& client) {
        const bool active = std::any_of(client.sessions.begin(), client.sessions.end(),
                                        [](const Session& session) { return session.active; });
        return std::pair(active, client.id.section(QLatin1Char('_'), 1).toLongLong());
    };
    auto oldest = clients_.end();
    for (auto entry = clients_.begin(); entry != clients_.end(); ++entry) {
        if (oldest == clients_.end() || rank(*entry) < rank(*oldest)) {
            oldest = entry;
        }
    }
    clients_.erase(oldest);
}

}  // namespace velmo::local_studio
