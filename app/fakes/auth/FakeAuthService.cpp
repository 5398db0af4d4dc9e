// The fake authentication service's routes and the sign-in, sign-up and session steps behind them.

#include "fakes/auth/FakeAuthService.h"

#include "local_studio/server/SessionToken.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace velmo::auth::fake {

// Answers authentication requests from accounts, clients and sessions held in memory. The
// constructor registers the paths through route, which lets a queued scripted answer go ahead of
// the handler. Steps on a client run inside withClient, which finds the record by its credential
// and stores it again under a new one. A sign-in goes from createSignIn through signInStep to
// completeSignIn, whose session token then issues tokens for. A social sign-in needs followBrowser
// or declineInBrowser between its creation and its reload.
AuthService::AuthService(const loopback::ServerIdentity& identity) : server_(identity) {
    route("GET", "/v1/client", [this](const RecordedRequest& r) {
        // The service reads a credential it has no client for as nobody signed in.
        const QString presented = QString::fromLatin1(r.header("authorization"));
        // The unknown credential is caught here because withClient would refuse it with 401, while
        // this route answers 200 with null fields. A request without a credential does go to
        // withClient, which starts a new client for it; the null body makes the answer carry the
        // client itself.
        Response response =
            !presented.isEmpty() && !clients_.contains(presented) ? nullResponse() : withClient(r, nullptr);
        delay(response, clientDelayMs);
        return response;
    });
    // Ends the sessions but keeps the client: they stay listed as "ended", and the record lives on
    // under its next credential. The empty object makes withClient send the client as the
    // response.
    route("DELETE", "/v1/client", [this](const RecordedRequest& r) {
        return withClient(r, [](ClientRecord& client) {
            for (Session& session : client.sessions) {
                session.status = QStringLiteral("ended");
            }
            client.lastActiveSessionId.clear();
            return QJsonObject();
        });
    });
    route("POST", "/v1/client/sign_ins", [this](const RecordedRequest& r) { return createSignIn(r); });
    route("GET", "/v1/environment", [this](const RecordedRequest&) { return environment(); });
    route("POST", "/v1/client/sign_ups", [this](const RecordedRequest& r) { return createSignUp(r); });
    // Identifiers are numbered, so the routes of the first few of each kind are known in advance.
    for (int n = 1; n <= 16; ++n) {
        // Sessions and sign-ins are counted over the whole service, not per client, so a
        // seventeenth of either has an id but no step routes until this bound is raised.
        const QString session = QStringLiteral("sess_") + QString::number(n);
        const QByteArray sessionPath = "/v1/client/sessions/" + session.toLatin1();
        route("POST", sessionPath + "/tokens",
              [this, session](const RecordedRequest& r) { return token(r, session); });
        route("POST", sessionPath + "/remove", [this, session](const RecordedRequest& r) {
            return withClient(r, [session](ClientRecord& client) {
                // A session this client does not hold is passed over without an error; the answer
                // is then the client as it stands.
                for (Session& entry : client.sessions) {
                    if (entry.id == session) {
                        entry.status = QStringLiteral("ended");
                    }
                }
                return QJsonObject();
            });
        });
        const QByteArray signIn = "/v1/client/sign_ins/sia_" + QByteArray::number(n);
        const QString signInId = QStringLiteral("sia_") + QString::number(n);
        for (const char* action : {"/prepare_first_factor", "/attempt_first_factor", "/prepare_second_factor",
                                   "/attempt_second_factor", "/reset_password"}) {
            // The captured pointer refers to a string literal, which outlives the loop. Skipping
            // its first character turns "/prepare_first_factor" into "prepare_first_factor", the
            // form signInStep compares with.
            route("POST", signIn + action, [this, signInId, action](const RecordedRequest& r) {
                return signInStep(r, signInId, QString::fromLatin1(action + 1));
            });
        }
        route("GET", signIn, [this, signInId](const RecordedRequest& r) {
            return signInStep(r, signInId, QStringLiteral("reload"));
        });
        const QByteArray signUp = "/v1/client/sign_ups/sua_" + QByteArray::number(n);
        const QString signUpId = QStringLiteral("sua_") + QString::number(n);
        route("GET", signUp, [this, signUpId](const RecordedRequest& r) {
            return signUpStep(r, signUpId, QStringLiteral("reload"));
        });
        route("PATCH", signUp, [this, signUpId](const RecordedRequest& r) {
            return signUpStep(r, signUpId, QStringLiteral("update"));
        });
        for (const char* action : {"/prepare_verification", "/attempt_verification"}) {
            route("POST", signUp + action, [this, signUpId, action](const RecordedRequest& r) {
                return signUpStep(r, signUpId, QString::fromLatin1(action + 1));
            });
        }
    }
}

// Sessions and sign-ins refer to an account by its index in accounts_, so removing or reordering
// entries would attach them to another user. Nothing refuses a repeated address: accountFor finds
// the first one, and the later account cannot be reached by email.
void AuthService::addAccount(const QString& email, const QString& password) {
    const QString n = QString::number(accounts_.size() + 1);
    accounts_.append(Account{QStringLiteral("user_") + n, QStringLiteral("idn_") + n, email, password});
}

// Finds the sign-in from the `sign_in` query item that signInJson puts into the provider page's
// URL. The test for a redirect URL leaves out password and code sign-ins, and also blank records,
// whose empty id would match a page without the item. The pointer leads into clients_, so use it
// before another request takes the record out.
AuthService::SignInRecord* AuthService::socialSignInOf(const QUrl& providerPage) {
    const QString signInId = QUrlQuery(providerPage).queryItemValue(QStringLiteral("sign_in"));
    for (ClientRecord& client : clients_) {
        if (client.signIn.id == signInId && !client.signIn.redirectURL.isEmpty()) {
            return &client.signIn;
        }
    }
    return nullptr;
}

// Plays the user who signs in at the provider as `email`, and returns the URL the browser would
// open next. An empty URL means that no social sign-in belongs to the page.
QUrl AuthService::followBrowser(const QUrl& providerPage, const QString& email) {
    SignInRecord* signIn = socialSignInOf(providerPage);
    if (!signIn) {
        return {};
    }
    signIn->providerEmail = email;
    QUrl back(signIn->redirectURL);
    if (accountFor(email) < 0) {
        // Nothing to hand over: the sign-in itself now says that a new account is to be made.
        signIn->verdictVisible = true;
        return back;
    }
    // With a known address the verdict stays hidden until a reload presents this nonce. Sign-in
    // "sia_3" goes back with "rotating_token_nonce=nonce_sia_3" in the query.
    signIn->nonce = QStringLiteral("nonce_") + signIn->id;
    QUrlQuery query(back);
    query.addQueryItem(QStringLiteral("rotating_token_nonce"), signIn->nonce);
    back.setQuery(query);
    return back;
}

// Plays the user or the provider saying no. A cancellation shows in the returned URL alone,
// whereas a refusal is stored in the sign-in and read from its next JSON as "failed".
QUrl AuthService::declineInBrowser(const QUrl& providerPage, Declined how) {
    SignInRecord* signIn = socialSignInOf(providerPage);
    if (!signIn) {
        return {};
    }
    QUrl back(signIn->redirectURL);
    if (how == Declined::cancelled) {
        // The provider says so on the way back; the sign-in stays as it was.
        back.setQuery(QStringLiteral("error=access_denied"));
        return back;
    }
    // The strategy itself stands in for the name when no configured provider matches it.
    QString name = signIn->strategy;
    for (const Provider& provider : providers_) {
        name = provider.strategy == signIn->strategy ? provider.name : name;
    }
    signIn->verdictVisible = true;
    signIn->providerError = name + QStringLiteral(" refused the sign-in for this account.");
    return back;
}

Response AuthService::serviceError(int status, const QString& code, const QString& message) {
    return refusal(status, code, message);
}

// An error whose body is HTML, so a caller finds no error code or message to parse in it.
Response AuthService::htmlPage(int status) {
    return Response::raw(status, QByteArrayLiteral("text/html"),
                         QByteArrayLiteral("<html><body><h1>Access denied</h1></body></html>"));
}

// Both keys are present with the value null, not left out. No Authorization header is set, so the
// caller gets no new credential from this answer.
Response AuthService::nullResponse() {
    return Response::json(200, QJsonObject{{QStringLiteral("response"), QJsonValue()},
                                           {QStringLiteral("client"), QJsonValue()}});
}

// Wraps the bytes as a successful PNG answer and leaves the rest to the other overload; empty
// bytes therefore leave the account's picture as it was.
void AuthService::setProfile(const QString& email, const QString& firstName, const QString& lastName,
                             const QByteArray& picture) {
    setProfile(email, firstName, lastName, Response::raw(200, QByteArrayLiteral("image/png"), picture));
}

// Takes a whole response, so a picture can also be served with another status or type. An address
// without an account changes nothing, and accounts that share the address are each updated.
void AuthService::setProfile(const QString& email, const QString& firstName, const QString& lastName,
                             const Response& picture) {
    for (Account& account : accounts_) {
        if (account.email != email) {
            continue;
        }
        account.firstName = firstName;
        account.lastName = lastName;
        // An answer without a body registers no route and keeps the former image URL. The route
        // goes straight to server_, not through AuthService::route, so scripted answers do not
        // apply to pictures.
        if (!picture.pieces.join().isEmpty()) {
            const QByteArray path = "/img/" + account.id.toLatin1() + ".png";
            server_.route("GET", path, picture);
            account.imageUrl = server_.url(QString::fromLatin1(path)).toString();
        }
    }
}

// The method must match exactly, but the path need only contain the given part: "/v1/client" also
// counts "/v1/client/sign_ins", and "sia_1" also counts "sia_12". Give enough of the path to tell
// them apart.
int AuthService::requestCount(const QByteArray& method, const QByteArray& pathPart) const {
    int count = 0;
    for (const RecordedRequest& request : server_.requests()) {
        if (request.method == method && request.path.contains(pathPart)) {
            ++count;
        }
    }
    return count;
}

// A token must pass two tests: issuedTokens_ still names a session for it at this moment, and that
// session is active now. A token issued earlier is thus refused once its session has ended, or
// once the client that held the session has been forgotten.
bool AuthService::acceptsSessionToken(const QString& token) const {
    const auto sessionId = issuedTokens_.sessionOf(token, QDateTime::currentSecsSinceEpoch());
    if (!sessionId) {
        return false;
    }
    for (const ClientRecord& client : clients_) {
        for (const Session& session : client.sessions) {
            if (session.id == *sessionId) {
                return session.status == QStringLiteral("active");
            }
        }
    }
    return false;
}

// Runs one step on the requesting client and wraps the result as `response` next to the client's
// current state. A null body, or one that returns an empty object, yields the client in both
// places. The two refusals before the body runs neither create a client nor change a credential.
Response AuthService::withClient(const RecordedRequest& request, const Body& body) {
    if (!request.target.contains("_is_native=1")) {
        return refusal(400, QStringLiteral("native_api_disabled"), QStringLiteral("Not a native request."));
    }
    const QString presented = QString::fromLatin1(request.header("authorization"));
    ClientRecord client;
    if (presented.isEmpty()) {
        client.id = QStringLiteral("client_") + QString::number(++clientCount_);
        // Room is made before the new record is inserted below, so the number of clients does not
        // grow past kKeptClients.
        forgetClientsBeyondCap();
    } else if (clients_.contains(presented)) {
        // The record leaves clients_ while the body runs, so the presented credential no longer
        // works from here on, and a body that searched clients_ would not find its own client.
        client = clients_.take(presented);
    } else {
        return refusal(401, QStringLiteral("authentication_invalid"), QStringLiteral("Unknown client."));
    }
    const Answer answer = body ? body(client) : Answer(QJsonObject());
    Response response =
        answer.refusal
            ? *answer.refusal
            : Response::json(200, QJsonObject{{QStringLiteral("response"),
                                               answer.response.isEmpty() ? QJsonValue(clientJson(client))
                                                                         : QJsonValue(answer.response)},
                                              {QStringLiteral("client"), clientJson(client)}});
    // The credential is the client's secret: unpredictable, so nobody can present another's.
    const QString rotated = client.id + QStringLiteral(".v") + QString::number(++rotations_) +
                            QLatin1Char('.') + loopback::randomText();
    // Refused steps arrive here too: whatever the body changed before refusing is kept, and the
    // credential rotates all the same. The third client's credential after the seventh rotation
    // starts with "client_3.v7.". The caller has to present the newest Authorization value next
    // time.
    clients_.insert(rotated, client);
    response.header("Authorization", rotated.toLatin1());
    return response;
}

// The empty piece moves the body from index 0 to index 1, so code that reads the body from the
// first piece has to run before this. A delay of zero or less leaves the response untouched.
void AuthService::delay(Response& response, int ms) {
    if (ms > 0) {
        response.pieceDelayMs = ms;
        response.pieces.prepend(QByteArray());
    }
}

// Builds an error envelope with a single entry in `errors`. The same text serves as short and long
// message, and `meta.param_name` appears only when a parameter is given, as with "code" for a
// wrong code.
Response AuthService::refusal(int status, const QString& code, const QString& message,
                              const QString& parameter) {
    QJsonObject error{{QStringLiteral("code"), code},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("long_message"), message}};
    if (!parameter.isEmpty()) {
        error.insert(QStringLiteral("meta"), QJsonObject{{QStringLiteral("param_name"), parameter}});
    }
    return Response::json(status, QJsonObject{{QStringLiteral("errors"), QJsonArray{error}}});
}

// Reads one field of the form body; a missing field comes back as an empty string, the same as one
// sent empty.
QString AuthService::field(const RecordedRequest& request, const QString& name) {
    QString value = QUrlQuery(QString::fromLatin1(request.body)).queryItemValue(name, QUrl::FullyDecoded);
    return value;
}

// A first or last name that is not set is sent as null, not as an empty string. The single address
// is also the primary one, so both places carry the same id. `account` must be a valid index.
QJsonObject AuthService::userJson(qsizetype account) const {
    const Account& a = accounts_[account];
    auto textOrNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    return QJsonObject{{QStringLiteral("id"), a.id},
                       {QStringLiteral("first_name"), textOrNull(a.firstName)},
                       {QStringLiteral("last_name"), textOrNull(a.lastName)},
                       {QStringLiteral("image_url"), a.imageUrl},
                       {QStringLiteral("primary_email_address_id"), a.emailId},
                       {QStringLiteral("email_addresses"),
                        QJsonArray{QJsonObject{{QStringLiteral("id"), a.emailId},
                                               {QStringLiteral("email_address"), a.email}}}}};
}

// Ended sessions are listed as well, so a reader has to look at `status`. Each entry carries its
// user in full, built from the account as it is now; a profile changed after the sign-in therefore
// shows in the next answer.
QJsonObject AuthService::clientJson(const ClientRecord& client) const {
    QJsonArray sessions;
    for (const Session& session : client.sessions) {
        QJsonObject entry{{QStringLiteral("id"), session.id},
                          {QStringLiteral("status"), session.status},
                          {QStringLiteral("user"), userJson(session.account)}};
        // The `tasks` key is left out when there is none, not sent as an empty list.
        if (!session.task.isEmpty()) {
            entry.insert(QStringLiteral("tasks"),
                         QJsonArray{QJsonObject{{QStringLiteral("key"), session.task}}});
        }
        sessions.append(entry);
    }
    return QJsonObject{
        {QStringLiteral("object"), QStringLiteral("client")},
        {QStringLiteral("id"), client.id},
        {QStringLiteral("sessions"), sessions},
        {QStringLiteral("last_active_session_id"),
         client.lastActiveSessionId.isEmpty() ? QJsonValue() : QJsonValue(client.lastActiveSessionId)}};
}

// Opens a session and returns the finished attempt, which names it in `created_session_id`. An
// account with a pending task gets a "pending" session; token and acceptsSessionToken both ask for
// "active", so that session yields no usable token.
QJsonObject AuthService::startSession(ClientRecord& client, qsizetype account, const QString& attemptId) {
    const QString id = QStringLiteral("sess_") + QString::number(++sessionCount_);
    const QString task = accounts_[account].pendingTask;
    client.sessions.append(
        Session{id, account, task.isEmpty() ? QStringLiteral("active") : QStringLiteral("pending"), task});
    client.lastActiveSessionId = id;
    return QJsonObject{{QStringLiteral("id"), attemptId},
                       {QStringLiteral("status"), QStringLiteral("complete")},
                       {QStringLiteral("created_session_id"), id}};
}

// User names are tried before addresses, and only while usernameSignIn is on. The test for an
// empty name keeps an empty identifier from matching an account that has no user name.
qsizetype AuthService::accountForIdentifier(const QString& identifier) const {
    for (qsizetype index = 0; usernameSignIn && index < accounts_.size(); ++index) {
        if (!accounts_[index].username.isEmpty() && accounts_[index].username == identifier) {
            return index;
        }
    }
    return accountFor(identifier);
}

// Compares exactly, letter case included, and answers -1 when there is no match. Callers must test
// for that before they use the result as an index.
qsizetype AuthService::accountFor(const QString& email) const {
    for (qsizetype index = 0; index < accounts_.size(); ++index) {
        if (accounts_[index].email == email) {
            return index;
        }
    }
    return -1;
}

// Scripted answers are queued under method and path, such as "POST /v1/client/sign_ins", and used
// up one per request, first in, first out. A scripted answer replaces the handler altogether: no
// state changes and no credential rotates. Once the queue is empty the handler answers again.
void AuthService::route(const QByteArray& method, const QByteArray& path, Handler handler) {
    const QByteArray key = method + ' ' + path;
    server_.route(method, path, [this, key, handler](const RecordedRequest& request) {
        QList<Response>& scripted = scripted_[key];
        return scripted.isEmpty() ? handler(request) : scripted.takeFirst();
    });
}

Response AuthService::environment() const {
    // Written out by hand: a QJsonObject would sort the providers, and the service's order is part of its
    // answer.
    QByteArrayList social;
    for (const Provider& provider : providers_) {
        const QJsonObject settings{{QStringLiteral("enabled"), true},
                                   {QStringLiteral("authenticatable"), true},
                                   {QStringLiteral("strategy"), provider.strategy},
                                   {QStringLiteral("name"), provider.name},
                                   {QStringLiteral("not_selectable"), provider.marks.notSelectable},
                                   {QStringLiteral("deprecated"), provider.marks.deprecated}};
        // JSON text for a lone string is made by writing a one-element array and cutting off its
        // brackets: ["oauth_x"] becomes "oauth_x" with its quotes and any escapes in place, ready
        // to serve as a key.
        social.append(
            QJsonDocument(QJsonArray{provider.strategy}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
            ':' + QJsonDocument(settings).toJson(QJsonDocument::Compact));
    }
    // Without codes the address signs in with its password alone, and nobody signs up.
    const QJsonObject attributes{
        {QStringLiteral("email_address"),
         QJsonObject{{QStringLiteral("enabled"), true},
                     {QStringLiteral("used_for_first_factor"), true},
                     {QStringLiteral("first_factors"),
                      acceptsCodes ? QJsonArray{QStringLiteral("email_code")} : QJsonArray()},
                     {QStringLiteral("verifications"), QJsonArray{emailVerificationStrategy}}}},
        {QStringLiteral("password"),
         QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("required"), true}}},
        {QStringLiteral("username"),
         QJsonObject{{QStringLiteral("enabled"), usernameSignIn || requiredSignUpFields.contains("username")},
                     {QStringLiteral("required"), requiredSignUpFields.contains("username")},
                     {QStringLiteral("used_for_first_factor"), usernameSignIn}}}};
    // Sign-up is "public" only while codes are accepted, and consent is switched on by listing
    // "legal_accepted" among the required fields.
    const QJsonObject signUp{
        {QStringLiteral("legal_consent_enabled"),
         requiredSignUpFields.contains(QStringLiteral("legal_accepted"))},
        {QStringLiteral("mode"), acceptsCodes ? QStringLiteral("public") : QStringLiteral("restricted")}};
    const QJsonObject display{{QStringLiteral("terms_url"), termsURL},
                              {QStringLiteral("privacy_policy_url"), privacyPolicyURL}};
    const auto compact = [](const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    const QByteArray body = "{\"display_config\":" + compact(display) +
                            ",\"user_settings\":{\"attributes\":" + compact(attributes) +
                            ",\"sign_up\":" + compact(signUp) + ",\"social\":{" + social.join(',') + "}}}";
    return Response::raw(200, QByteArrayLiteral("application/json"), body);
}

bool AuthService::isAllowedRedirect(const QString& redirect) {
    const QUrl url(redirect, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && !scheme.isEmpty() && scheme != QStringLiteral("http") &&
           scheme != QStringLiteral("https") && redirect == scheme + QStringLiteral("://callback");
}

QString AuthService::masked(const QString& text) {
    return text.left(1) + QStringLiteral("***") + text.right(2);
}

// A code by email is listed for each account, but the password and the reset by email only for an
// account that has a password. The address is shown masked, and its id is the one userJson
// reports.
QJsonArray AuthService::firstFactors(qsizetype account) const {
    const Account& a = accounts_[account];
    const auto byEmail = [&](const char* strategy) {
        return QJsonObject{{QStringLiteral("strategy"), QLatin1StringView(strategy)},
                           {QStringLiteral("email_address_id"), a.emailId},
                           {QStringLiteral("safe_identifier"), masked(a.email)}};
    };
    QJsonArray factors;
    if (!a.password.isEmpty()) {
        factors.append(QJsonObject{{QStringLiteral("strategy"), QStringLiteral("password")}});
    }
    factors.append(byEmail("email_code"));
    if (!a.password.isEmpty()) {
        factors.append(byEmail("reset_password_email_code"));
    }
    return factors;
}

// Lists what the account has set up, in a fixed order. With trustOnly the account's own factors
// are ignored and the list is just a code by email, which is how a new client gets confirmed. An
// empty list means that no second step is needed; afterFirstFactor relies on that.
QJsonArray AuthService::secondFactors(qsizetype account, bool trustOnly) const {
    const Account& a = accounts_[account];
    const SecondFactors& f = a.secondFactors;
    QJsonArray factors;
    if (f.totp && !trustOnly) {
        factors.append(QJsonObject{{QStringLiteral("strategy"), QStringLiteral("totp")}});
    }
    if (!f.backupCodes.isEmpty() && !trustOnly) {
        factors.append(QJsonObject{{QStringLiteral("strategy"), QStringLiteral("backup_code")}});
    }
    if (!f.phoneNumber.isEmpty() && !trustOnly) {
        factors.append(QJsonObject{{QStringLiteral("strategy"), QStringLiteral("phone_code")},
                                   {QStringLiteral("phone_number_id"), a.id + QStringLiteral("_phone")},
                                   {QStringLiteral("safe_identifier"), masked(f.phoneNumber)}});
    }
    if (f.emailCode || trustOnly) {
        factors.append(QJsonObject{{QStringLiteral("strategy"), QStringLiteral("email_code")},
                                   {QStringLiteral("email_address_id"), a.emailId},
                                   {QStringLiteral("safe_identifier"), masked(a.email)}});
    }
    return factors;
}

QJsonObject AuthService::signInJson(const SignInRecord& signIn) const {
    QJsonObject object{{QStringLiteral("object"), QStringLiteral("sign_in")},
                       {QStringLiteral("id"), signIn.id},
                       {QStringLiteral("status"), signIn.status}};
    // A social sign-in starts with account -1, which must not be used as an index, so its factor
    // lists are left out.
    if (signIn.account >= 0) {
        object.insert(QStringLiteral("supported_first_factors"), firstFactors(signIn.account));
        object.insert(QStringLiteral("supported_second_factors"),
                      secondFactors(signIn.account, signIn.status == QStringLiteral("needs_client_trust")));
    }
    if (!signIn.strategy.isEmpty()) {
        // A visible refusal comes first and reads "failed". Otherwise the state is "unverified"
        // until the provider's address may be seen, then "transferable" while the account is -1.
        // After followBrowser with an unknown address the next reload thus says "transferable";
        // with a known one the sign-in stays "unverified" until the nonce is presented.
        const bool refused = signIn.verdictVisible && !signIn.providerError.isEmpty();
        const bool verified = !signIn.providerEmail.isEmpty() && signIn.verdictVisible;
        QJsonObject verification{
            {QStringLiteral("strategy"), signIn.strategy},
            {QStringLiteral("status"), refused              ? QStringLiteral("failed")
                                       : !verified          ? QStringLiteral("unverified")
                                       : signIn.account < 0 ? QStringLiteral("transferable")
                                                            : QStringLiteral("verified")},
            {QStringLiteral("external_verification_redirect_url"),
             server_.url(QStringLiteral("/oauth/authorize?sign_in=") + signIn.id).toString()}};
        if (refused) {
            verification.insert(QStringLiteral("error"),
                                QJsonObject{{QStringLiteral("code"), QStringLiteral("not_allowed_access")},
                                            {QStringLiteral("message"), signIn.providerError},
                                            {QStringLiteral("long_message"), signIn.providerError}});
        }
        object.insert(QStringLiteral("first_factor_verification"), verification);
    }
    return object;
}

// Decides what follows a passed first factor: another step, answered with the sign-in, or a
// finished sign-in, answered with the object that startSession built.
QJsonObject AuthService::afterFirstFactor(ClientRecord& client, bool byPassword) {
    SignInRecord& signIn = client.signIn;
    // The account's own second factors come before client trust, so an account with an
    // authenticator is never asked for both. Trust is asked only after a password, with
    // clientTrust on, on a client that has not yet completed a sign-in to this account; a sign-in
    // by code skips it.
    if (!secondFactors(signIn.account, false).isEmpty()) {
        signIn.status = QStringLiteral("needs_second_factor");
    } else if (byPassword && clientTrust && !client.trustedAccounts.contains(signIn.account)) {
        signIn.status = QStringLiteral("needs_client_trust");
    } else {
        return completeSignIn(client);
    }
    return signInJson(signIn);
}

// Remembering the account lets its next password sign-in on this client pass without the trust
// step. The session has to be started before signIn is cleared, since it takes the account and the
// id from there. Afterwards the old id matches nothing, and further steps on it get 404.
QJsonObject AuthService::completeSignIn(ClientRecord& client) {
    client.trustedAccounts.append(client.signIn.account);
    QJsonObject done = startSession(client, client.signIn.account, client.signIn.id);
    client.signIn = {};
    return done;
}

// Starts a sign-in by provider, by password or by identifier alone. A client has one sign-in at a
// time, so a new one replaces the old. The number is used up even when the attempt is refused: if
// "sia_1" fails, the next one is "sia_2".
Response AuthService::createSignIn(const RecordedRequest& request) {
    return withClient(request, [this, request](ClientRecord& client) -> Answer {
        const QString attemptId = QStringLiteral("sia_") + QString::number(++signInCount_);
        const QString strategy = field(request, QStringLiteral("strategy"));
        if (strategy.startsWith(QStringLiteral("oauth_"))) {
            bool enabled = false;
            for (const Provider& provider : providers_) {
                enabled = enabled || provider.strategy == strategy;
            }
            if (!enabled) {
                return refusal(422, QStringLiteral("strategy_for_user_invalid"),
                               QStringLiteral("This sign-in method is not enabled."));
            }
            const QString redirect = field(request, QStringLiteral("redirect_url"));
            if (!isAllowedRedirect(redirect)) {
                return refusal(422, QStringLiteral("form_param_value_invalid"),
                               QStringLiteral("The redirect URL is not allowed for this instance."),
                               QStringLiteral("redirect_url"));
            }
            // The account stays -1 because nobody knows yet who will sign in at the provider;
            // signInStep fills it in on the reload.
            client.signIn =
                SignInRecord{attemptId, -1, QStringLiteral("needs_first_factor"), {}, strategy, redirect};
            return signInJson(client.signIn);
        }
        const qsizetype account = accountForIdentifier(field(request, QStringLiteral("identifier")));
        if (account < 0) {
            return refusal(422, QStringLiteral("form_identifier_not_found"),
                           QStringLiteral("Couldn't find your account."), QStringLiteral("identifier"));
        }
        // Stored before the password is compared, so after a wrong password the client holds this
        // new attempt and no longer the former one.
        client.signIn = SignInRecord{attemptId, account, QStringLiteral("needs_first_factor")};
        if (strategy == QStringLiteral("password")) {
            if (field(request, QStringLiteral("password")) != accounts_[account].password) {
                return refusal(422, QStringLiteral("form_password_incorrect"),
                               QStringLiteral("Password is incorrect. Try again, or use another method."),
                               QStringLiteral("password"));
            }
            return afterFirstFactor(client, true);
        }
        // Without the password strategy nothing has been proved yet; the answer lists the first
        // factors the caller can choose from.
        return signInJson(client.signIn);
    });
}

bool AuthService::secondFactorAccepts(ClientRecord& client, const QString& strategy, const QString& code) {
    SecondFactors& factors = accounts_[client.signIn.account].secondFactors;
    if (strategy == QStringLiteral("totp")) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The code of 30 seconds ago, one TOTP step back, is accepted too, so a code read just
        // before the step changes still passes.
        return factors.totp && (code == totpCode(totpSecret, now) || code == totpCode(totpSecret, now - 30));
    }
    if (strategy == QStringLiteral("backup_code")) {
        // Removing the code is also the test: removeOne answers whether it was there, and the same
        // code fails the second time. This is why the account is changed here and not just read.
        return factors.backupCodes.removeOne(code);
    }
    // The remaining strategies need a code that was prepared for this very strategy; preparing a
    // text and then attempting by email fails.
    return client.signIn.preparedCode == strategy && codeAccepted(code);
}

// Carries out one action on the client's current sign-in; the action is the last part of the path,
// or "reload" for a GET. An id other than the current one gets 404, which covers replaced and
// completed sign-ins as well as those of other clients.
Response AuthService::signInStep(const RecordedRequest& request, const QString& signInId,
                                 const QString& action) {
    return withClient(request, [this, request, signInId, action](ClientRecord& client) -> Answer {
        SignInRecord& signIn = client.signIn;
        if (signIn.id != signInId) {
            return refusal(404, QStringLiteral("resource_not_found"), QStringLiteral("No such sign-in."));
        }
        const QString strategy = field(request, QStringLiteral("strategy"));
        const QString code = field(request, QStringLiteral("code"));
        const auto incorrect = [] {
            return refusal(422, QStringLiteral("form_code_incorrect"), QStringLiteral("Incorrect code"),
                           QStringLiteral("code"));
        };
        if (action == QStringLiteral("reload")) {
            // The stored nonce must not be empty: a request without the query item reads as empty
            // too and would otherwise match. Once visible, the verdict stays visible on later
            // reloads that bring no nonce.
            const bool nonceMatches =
                !signIn.nonce.isEmpty() &&
                QUrlQuery(QUrl(QString::fromLatin1(request.target)))
                        .queryItemValue(QStringLiteral("rotating_token_nonce")) == signIn.nonce;
            signIn.verdictVisible = signIn.verdictVisible || nonceMatches;
            // The account comes from the address given at the provider, and the sign-in completes
            // within this reload. The answer is then the completed attempt with its
            // `created_session_id`, not the usual sign-in object.
            if (nonceMatches && accountFor(signIn.providerEmail) >= 0) {
                signIn.account = accountFor(signIn.providerEmail);
                return completeSignIn(client);
            }
            return signInJson(signIn);
        }
        // Both prepare steps end here. Nothing is really sent: a counter goes up, textsSent for
        // "phone_code" and emailsSent for other strategies, and the strategy is remembered. A
        // second prepare replaces the first, so only the latest one can be attempted.
        if (action.startsWith(QStringLiteral("prepare_"))) {
            (strategy == QStringLiteral("phone_code") ? textsSent : emailsSent) += 1;
            signIn.preparedCode = strategy;
            return signInJson(signIn);
        }
        if (action == QStringLiteral("attempt_first_factor")) {
            if (strategy == QStringLiteral("password")) {
                if (field(request, QStringLiteral("password")) != accounts_[signIn.account].password) {
                    return refusal(422, QStringLiteral("form_password_incorrect"),
                                   QStringLiteral("Password is incorrect. Try again, or use another method."),
                                   QStringLiteral("password"));
                }
                return afterFirstFactor(client, true);
            }
            if (signIn.preparedCode != strategy || !codeAccepted(code)) {
                return incorrect();
            }
            if (strategy == QStringLiteral("reset_password_email_code")) {
                // The right code does not sign in yet; this status is what the reset_password
                // action below asks for.
                signIn.status = QStringLiteral("needs_new_password");
                return signInJson(signIn);
            }
            return afterFirstFactor(client, false);
        }
        if (action == QStringLiteral("attempt_second_factor")) {
            return secondFactorAccepts(client, strategy, code) ? Answer(completeSignIn(client))
                                                               : Answer(incorrect());
        }
        // reset_password
        if (signIn.status != QStringLiteral("needs_new_password")) {
            return refusal(422, QStringLiteral("sign_in_no_reset"),
                           QStringLiteral("No reset is in progress."));
        }
        // The new password is in force from here on, even if a second factor is still to come.
        // Passing false leaves out the client trust step, as after a sign-in by code.
        accounts_[signIn.account].password = field(request, QStringLiteral("password"));
        return afterFirstFactor(client, false);
    });
}

// Issues a token for an active session of the requesting client. An ended, pending or unknown
// session, or one that belongs to another client, gets 401.
Response AuthService::token(const RecordedRequest& request, const QString& sessionId) {
    Response response = withClient(request, [this, sessionId](ClientRecord& client) -> Answer {
        for (const Session& session : client.sessions) {
            if (session.id == sessionId && session.status == QStringLiteral("active")) {
                // value_or evaluates its argument in either case, so a token is made and recorded
                // by jwt even when the scripted one is sent.
                return QJsonObject{{QStringLiteral("object"), QStringLiteral("token")},
                                   {QStringLiteral("jwt"), scriptedToken.value_or(jwt(sessionId))}};
            }
        }
        return refusal(401, QStringLiteral("session_not_found"), QStringLiteral("Session not found."));
    });
    // The token endpoint answers the token object itself, without the client envelope.
    if (response.status == 200) {
        // This has to happen before the delay is added, while the envelope is still the first
        // piece. Just the pieces are replaced, so the rotated credential in the header stays;
        // refusals keep their own body.
        const QJsonObject envelope = QJsonDocument::fromJson(response.pieces.value(0)).object();
        response.pieces = {QJsonDocument(envelope.value(QStringLiteral("response")).toObject())
                               .toJson(QJsonDocument::Compact)};
    }
    delay(response, tokenDelayMs);
    return response;
}

// One reading of the clock serves both the token and its record, so the expiry kept in
// issuedTokens_ is the one written into the token.
QString AuthService::jwt(const QString& sessionId) {
    const qint64 issued = QDateTime::currentSecsSinceEpoch();
    const QString token = encodeJwt(sessionId, issued);
    issuedTokens_.keep(token, sessionId, issued, issued + tokenLifetimeSeconds);
    return token;
}

void AuthService::forgetClientsBeyondCap() {
    // Anyone may start a client without credentials; past the cap the oldest one without an active session
    // goes (or the oldest of all), so starting clients in a loop costs a bounded amount of memory.
    if (clients_.size() < kKeptClients) {
        return;
    }
    // Takes the number out of the id, so that "client_9" counts as older than "client_10";
    // compared as text it would be the other way round.
    const auto number = [](const ClientRecord& client) {
        return client.id.section(QLatin1Char('_'), 1).toLongLong();
    };
    const auto active = [](const ClientRecord& client) {
        return std::any_of(client.sessions.begin(), client.sessions.end(),
                           [](const Session& session) { return session.status == QStringLiteral("active"); });
    };
    auto oldest = clients_.end();
    for (auto entry = clients_.begin(); entry != clients_.end(); ++entry) {
        // False sorts before true, so clients without an active session go first and the lower
        // number decides between equals: client 12 without a session is dropped before client 9
        // with an active one.
        if (oldest == clients_.end() ||
            std::pair(active(*entry), number(*entry)) < std::pair(active(*oldest), number(*oldest))) {
            oldest = entry;
        }
    }
    clients_.erase(oldest);
}

// One code serves emails and texts alike, and none is accepted while acceptsCodes is off.
bool AuthService::codeAccepted(const QString& code) const {
    return acceptsCodes && code == emailCode;
}

// Only builds the token; jwt is what records it in issuedTokens_, where acceptsSessionToken looks.
QString AuthService::encodeJwt(const QString& sessionId, qint64 issued) {
    // Numbered too, so two tokens of one session in the same second still differ where a test compares them.
    return loopback::sessionJwt(sessionId, issued, issued + tokenLifetimeSeconds,
                                QJsonObject{{QStringLiteral("n"), ++tokensIssued_}});
}

}  // namespace velmo::auth::fake
