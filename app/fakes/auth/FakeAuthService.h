#pragma once

// The authentication service's frontend API inside the test process, served over TLS on 127.0.0.1 by the fake
// gateway server. The client reaches it the way it reaches the real service: through the host encoded in a
// publishable key (`publishableKey()`), so the product needs no test switch.
//
// It keeps accounts, clients (one per client credential), sessions and sign-in and sign-up attempts. Every
// answer rotates the caller's client credential in the "Authorization" header and the previous one stops
// working, so a client that does not keep the rotated credential loses its sign-in. Credentials are random
// and session tokens are JWTs with a random id whose stated lifetime is `tokenLifetimeSeconds`, so neither
// can be guessed; expired tokens and, past a cap, the oldest clients are forgotten, so memory stays bounded.
//
// Sign-ins follow the service's steps: first factors (password, e-mail code, a reset code and then a new
// password), second factors of accounts that have them (authenticator app, backup codes, text or e-mail
// codes), and, as the real service does for new instances, client trust: a correct password from a client
// the account has never completed a sign-in on asks for an e-mail code first. Social sign-in goes through
// the providers enabled here: the provider's page (`followBrowser` stands in for the person in the browser)
// sends the browser back to the redirect URL. For an account it has, the callback carries a nonce, and only
// the client that began the sign-in, showing that nonce, has it completed. For a person it has no account
// for, the callback carries none: the sign-in of the client that began it now says so (`transferable`), and
// a sign-up with `transfer=true` makes the account. A person who cancels at the provider comes back with the
// provider's "access_denied"; a provider that refuses leaves its refusal on the sign-in
// (`declineInBrowser`). Like a production instance it hands a social sign-in only to an allowed redirect URL:
// an application's own `<scheme>://callback`, exactly. An account can have a task left (`setPendingTask`),
// which makes its sessions pending. `answerNext` replaces the next answer of a route (a 429, a 503, a proxy's
// HTML page, a null response).
//
// As the real service does, it answers a restore (`GET /v1/client`) with a credential it does not know with
// no client at all (`response: null`), and any other request with such a credential with its JSON error that
// the client is invalid. Refusals about one form field name it (`meta.param_name`).
//
// Sign-ups ask for what the instance requires (`requiredSignUpFields`: a username, first and last name, a
// phone number verified by a texted code, the legal terms) through `missing_fields` and `unverified_fields`,
// take them with `PATCH /v1/client/sign_ups/{id}`, and verify the address (with a code, or with a link where
// `emailVerificationStrategy` says so: `openEmailLink` stands in for the person opening it) and the phone
// number with a code; a social sign-up needs the same details, but not a password, and its address is
// verified by the provider.
// The environment lists the providers in the order they were enabled, with their "not selectable" and
// "deprecated" marks, whether usernames sign in, whether an address may sign in by code and sign-ups are
// open (both only while `acceptsCodes`), and the instance's legal pages.
//
// Thread: the thread that made it (its server answers from that thread's event loop). No Q_OBJECT.

#include "fakes/auth/Totp.h"
#include "fakes/gateway/FakeGateway.h"
#include "local_studio/server/IssuedTokens.h"
#include "local_studio/server/SessionToken.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmo::auth::fake {

using gateway::fake::Gateway;
using gateway::fake::Response;
using loopback::RecordedRequest;

using loopback::publishableKeyFor;

// How the environment marks a social provider that is still enabled but not to be offered as a choice.
struct ProviderMarks {
    bool notSelectable = false;
    bool deprecated = false;
};

class AuthService {
public:
    // The code every e-mail and text code flow accepts.
    static inline const QString emailCode = QStringLiteral("424242");
    // The authenticator secret of every account with an authenticator app (the one of RFC 6238's examples).
    static inline const QByteArray totpSecret = QByteArrayLiteral("12345678901234567890");

    // Served with the test identity, which this process then trusts.
    AuthService() : AuthService(gateway::fake::trustedTestIdentity()) {}
    // Served presenting `identity`; whoever is to reach it must trust that.
    explicit AuthService(const loopback::ServerIdentity& identity);

    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    void addAccount(const QString& email, const QString& password);

    // The second factors an account asks for after its first: an authenticator app (codes of `totpSecret`),
    // one-time backup codes, a code by text to a phone number, a code by e-mail.
    struct SecondFactors {
        bool totp = false;
        QStringList backupCodes;
        QString phoneNumber;
        bool emailCode = false;
    };
    void setSecondFactors(const QString& email, SecondFactors factors) {
        accounts_[accountFor(email)].secondFactors = std::move(factors);
    }
    // Sessions of the account wait for this task (such as "choose-organization") until it is cleared.
    void setPendingTask(const QString& email, const QString& task) {
        accounts_[accountFor(email)].pendingTask = task;
    }

    // Enables a social provider for signing in ("oauth_google", "Google").
    void enableProvider(const QString& strategy, const QString& name, ProviderMarks marks = {}) {
        providers_.append({strategy, name, marks});
    }
    // Stands in for the person in the browser: on the provider's page the browser was sent to, they sign in
    // as `email`; the answer is the URL the service then sends the browser back to.
    QUrl followBrowser(const QUrl& providerPage, const QString& email);
    // Stands in for a sign-in at the provider that does not happen: the person cancels there, or the
    // provider refuses them. The answer is the URL the browser is sent back to.
    enum class Declined { cancelled, refused };
    QUrl declineInBrowser(const QUrl& providerPage, Declined how);
    // Stands in for the person opening the link a sign-up sent to `email`; false when no sign-up waits for
    // one.
    bool openEmailLink(const QString& email);

    // The next request to `method` `path` gets `response` instead of its usual answer.
    void answerNext(const QByteArray& method, const QByteArray& path, Response response) {
        scripted_[method + ' ' + path].append(std::move(response));
    }
    // An error in the service's own JSON envelope.
    static Response serviceError(int status, const QString& code, const QString& message);
    // A page from something in front of the service (a proxy, a firewall).
    static Response htmlPage(int status);
    // The service's answer to a restore when it has no client for the credential: its envelope without one.
    static Response nullResponse();

    // Gives the account of `email` a name and, when `picture` is not empty, a profile picture served here.
    void setProfile(const QString& email, const QString& firstName, const QString& lastName,
                    const QByteArray& picture = QByteArray());
    // The same, with the picture served as `picture` says: in one piece or many, with or without a length.
    void setProfile(const QString& email, const QString& firstName, const QString& lastName,
                    const Response& picture);

    QString publishableKey() const { return publishableKeyFor(server_.port()); }

    const QList<RecordedRequest>& requests() const { return server_.requests(); }
    int requestCount(const QByteArray& method, const QByteArray& pathPart) const;
    // The one credential that still works for each client.
    QStringList validCredentials() const { return clients_.keys(); }
    // Whether `token` is a session token this service issued, for a session that is still active, and not
    // yet expired: what a gateway checks before it serves a request.
    bool acceptsSessionToken(const QString& token) const;
    // What the server under the service lets its peers cost it (by default it keeps every request).
    void limitServer(const Gateway::Limits& limits) { server_.setLimits(limits); }
    // Connections that began a TLS handshake here, also from processes that do not trust the test authority.
    int handshakes() const { return server_.handshakes(); }

    int tokenLifetimeSeconds = 60;
    // When set, every session token request answers this text instead of a JWT.
    std::optional<QString> scriptedToken;
    // Milliseconds before each token answer is written, so concurrent requests overlap.
    int tokenDelayMs = 0;
    // Milliseconds before each answer to the client's state (its restore) is written, so a test can see the
    // application restoring.
    int clientDelayMs = 0;
    int emailsSent = 0;
    int textsSent = 0;
    // What a sign-up must give besides the address and password, by the service's names: "username",
    // "first_name", "last_name", "phone_number", "legal_accepted".
    QStringList requiredSignUpFields;
    // Accounts sign in with their username as well as their address.
    bool usernameSignIn = false;
    // The instance's legal pages, as its environment names them; empty for none.
    QString termsURL;
    QString privacyPolicyURL;
    // A correct password from a client the account never completed a sign-in on asks for an e-mail code.
    bool clientTrust = true;
    // Whether e-mail and text codes, password resets and sign-ups can be completed with `emailCode`; without
    // them no code is ever right, and only a password signs in.
    bool acceptsCodes = true;
    // How a sign-up verifies its address: "email_code" or "email_link".
    QString emailVerificationStrategy = QStringLiteral("email_code");

private:
    struct Account {
        QString id;
        QString emailId;
        QString email;
        QString password;
        QString firstName = {};
        QString lastName = {};
        QString imageUrl = {};
        SecondFactors secondFactors = {};
        QString pendingTask = {};
        QString username = {};
    };
    struct Session {
        QString id;
        qsizetype account = -1;
        QString status = QStringLiteral("active");
        QString task = {};
    };
    struct SignInRecord {
        QString id = {};
        qsizetype account = -1;
        QString status = {};
        QString preparedCode = {};
        // A social sign-in: where the browser goes back to, and who the provider said signed in.
        QString strategy = {};
        QString redirectURL = {};
        QString providerEmail = {};
        QString nonce = {};
        // The provider's verdict is the client's to see: it came back with the nonce, or the service had
        // nothing to hand over (a new account, a refusal).
        bool verdictVisible = false;
        // The provider's refusal, in the service's words; empty when it vouched for the person.
        QString providerError = {};
    };
    struct SignUpRecord {
        QString id = {};
        QString email = {};
        QString password = {};
        // The details given so far, by the service's field names.
        QMap<QString, QString> details = {};
        bool emailVerified = false;
        bool phoneVerified = false;
        // The verifications whose codes were sent ("email_code", "phone_code").
        QStringList prepared = {};
        // Made by a social sign-in: no password, the address vouched for by the provider.
        bool fromProvider = false;
    };
    struct ClientRecord {
        QString id;
        QList<Session> sessions;
        QString lastActiveSessionId;
        SignInRecord signIn;
        QList<qsizetype> trustedAccounts;
        SignUpRecord signUp;
    };
    // What a route's body gives: the "response" member (empty: the client itself) or a whole refusal.
    struct Answer {
        Answer(QJsonObject object) : response(std::move(object)) {}
        Answer(Response refused) : refusal(std::move(refused)) {}
        QJsonObject response;
        std::optional<Response> refusal;
    };
    using Body = std::function<Answer(ClientRecord&)>;

    Response withClient(const RecordedRequest& request, const Body& body);
    // The social sign-in whose provider page this is; null for none.
    SignInRecord* socialSignInOf(const QUrl& providerPage);

    // Holds the body back for `ms` milliseconds after the head.
    static void delay(Response& response, int ms);

    // An error in the service's envelope; `parameter` names the form field it is about, if any.
    static Response refusal(int status, const QString& code, const QString& message,
                            const QString& parameter = {});

    static QString field(const RecordedRequest& request, const QString& name);

    QJsonObject userJson(qsizetype account) const;

    QJsonObject clientJson(const ClientRecord& client) const;

    QJsonObject startSession(ClientRecord& client, qsizetype account, const QString& attemptId);

    qsizetype accountFor(const QString& email) const;

    using Handler = std::function<Response(const RecordedRequest&)>;
    void route(const QByteArray& method, const QByteArray& path, Handler handler);

    Response environment() const;

    // An application's own callback URL, exactly, as the instance's allow-list holds it.
    static bool isAllowedRedirect(const QString& redirect);

    static QString masked(const QString& text);

    QJsonArray firstFactors(qsizetype account) const;

    QJsonArray secondFactors(qsizetype account, bool trustOnly) const;

    QJsonObject signInJson(const SignInRecord& signIn) const;

    // The first factor is proven: the account's second factors, or trusting a new client after a password,
    // or a session.
    QJsonObject afterFirstFactor(ClientRecord& client, bool byPassword);

    QJsonObject completeSignIn(ClientRecord& client);

    Response createSignIn(const RecordedRequest& request);

    bool secondFactorAccepts(ClientRecord& client, const QString& strategy, const QString& code);

    Response signInStep(const RecordedRequest& request, const QString& signInId, const QString& action);

    Response createSignUp(const RecordedRequest& request);
    // PATCH of the details, "prepare_verification" or "attempt_verification" of the sign-up `signUpId`.
    Response signUpStep(const RecordedRequest& request, const QString& signUpId, const QString& action);
    // Takes the known details a request gives; a refusal when a username is taken.
    std::optional<Response> takeSignUpDetails(SignUpRecord& signUp, const RecordedRequest& request) const;
    QStringList missingSignUpFields(const SignUpRecord& signUp) const;
    QStringList unverifiedSignUpFields(const SignUpRecord& signUp) const;
    // The sign-up as the service describes it, or, once nothing is missing, the new account's session.
    QJsonObject signUpAnswer(ClientRecord& client);
    // The account of an address, or of a username where usernames sign in.
    qsizetype accountForIdentifier(const QString& identifier) const;

    Response token(const RecordedRequest& request, const QString& sessionId);

    QString jwt(const QString& sessionId);

    QString encodeJwt(const QString& sessionId, qint64 issued);
    bool codeAccepted(const QString& code) const;
    void forgetClientsBeyondCap();

    // Clients kept at once at most.
    static constexpr qsizetype kKeptClients = 64;

    Gateway server_;
    QList<Account> accounts_;
    loopback::IssuedTokens issuedTokens_;
    QMap<QString, ClientRecord> clients_;
    struct Provider {
        QString strategy;
        QString name;
        ProviderMarks marks;
    };
    QList<Provider> providers_;
    QMap<QByteArray, QList<Response>> scripted_;
    int clientCount_ = 0;
    int rotations_ = 0;
    int sessionCount_ = 0;
    int signInCount_ = 0;
    int signUpCount_ = 0;
    int tokensIssued_ = 0;
};

}  // namespace velmo::auth::fake
