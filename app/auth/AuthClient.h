#pragma once

// The authentication service as the application sees it: configured once at start, then observed for its
// loaded flag, current user and session, a session waiting for a task, why a restore got no answer, whether
// the service ended the sign-in, and whether the stored sign-in could be kept; asked for session tokens, the
// steps of a sign-in or sign-up, sign-out and an in-place reset; handed the URLs the application is asked to
// open.
//
// Threads: the GUI thread only. Every asynchronous operation resumes on the GUI thread.

#include "auth/AuthTypes.h"
#include "platform/Expected.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo::auth {

class AuthClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AuthClient() override = default;

    // Called once at start. Loading (restoring a stored sign-in) starts at once; `stateChanged` follows.
    virtual void configure(QString publishableKey, AuthOptions options) = 0;
    // Starts over in place with a key and options: stored credentials and the current sign-in are dropped and
    // the client loads again. Fails when the fresh state cannot be loaded.
    virtual QCoro::Task<platform::Expected<Done, AuthError>> reconfigure(QString publishableKey,
                                                                         AuthOptions options) = 0;

    // False while the client restores its state (also during a reload); true once it has an answer.
    virtual bool isLoaded() const = 0;
    virtual std::optional<AuthUser> user() const = 0;
    virtual std::optional<AuthSession> session() const = 0;
    // Why the last restore got no verdict from the service (unreachable, too slow, overloaded, in
    // maintenance, an answer that is not the service's): the stored sign-in is kept and may still be valid.
    // None once a restore got the service's answer, and whenever nothing was stored to restore.
    virtual std::optional<AuthError> restoreError() const = 0;
    // A session that still has a task to finish on the service's web pages; the user and session above are
    // empty meanwhile, so nothing asks for its tokens.
    virtual std::optional<PendingSession> pendingSession() const = 0;
    // Restores again: after a restore that got no verdict, or to see whether a pending task was finished.
    virtual void reload() = 0;
    // True when the service ended the sign-in this computer had (it no longer knows the stored client, or
    // refused its session) and nobody has signed in since.
    virtual bool sessionEnded() const = 0;
    // Sets a stored sign-in that could not be restored aside, so that someone can sign in anew: the restore
    // error goes and requests go without it. It stays on this computer until a new sign-in replaces it.
    virtual void setStoredSignInAside() = 0;
    // Why the stored sign-in could not be written or deleted the last time it had to be, for the user; none
    // while every write and delete worked.
    virtual std::optional<QString> credentialProblem() const = 0;

    // A token of the given session. None when the service has none to give.
    virtual QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> sessionToken(
        QString sessionId, TokenOptions options) = 0;

    // Sign-in. Each step answers what the service asks for next, or its refusal in its own words (with its
    // error code, so a caller can tell an unknown account from a wrong password).
    virtual QCoro::Task<platform::Expected<SignInStep, AuthError>> signInWithPassword(QString identifier,
                                                                                      QString password) = 0;
    // Starts a sign-in for the identifier and answers the first factors the account offers.
    virtual QCoro::Task<platform::Expected<SignInStep, AuthError>> startSignIn(QString identifier) = 0;
    // Has the service send a code for one of the current step's factors (an e-mail or reset code first; a
    // text or e-mail code as the second step or to trust this computer).
    virtual QCoro::Task<platform::Expected<SignInStep, AuthError>> sendCode(SignInFactor factor) = 0;
    // Answers the current step with a code, an authenticator code, a backup code or a password.
    virtual QCoro::Task<platform::Expected<SignInStep, AuthError>> attemptFactor(FactorStrategy strategy,
                                                                                 QString secret) = 0;
    // After an accepted reset code: the account's new password.
    virtual QCoro::Task<platform::Expected<SignInStep, AuthError>> setNewPassword(QString password) = 0;
    // What the service's instance offers: social providers, identifiers, legal terms.
    virtual QCoro::Task<platform::Expected<AuthEnvironment, AuthError>> environment() = 0;
    // Signs in through a social provider in the system browser; the answer comes once the service sends the
    // browser back to the application's callback URL and `handleURL` receives it. An account the provider
    // knows but the service does not yet is created on the way (the answer is then the sign-up's next step);
    // a provider that refused, or a person who cancelled there, ends it with the reason in words.
    virtual QCoro::Task<platform::Expected<SignInStep, AuthError>> signInWithProvider(QString strategy) = 0;
    // Gives up a social sign-in still waiting for the browser: it answers `cancelled`.
    virtual void cancelProviderSignIn() = 0;

    // Creates an account. Each step answers what the sign-up needs next: details the instance requires, or
    // the code that was sent to verify the address or phone number.
    virtual QCoro::Task<platform::Expected<SignUpStep, AuthError>> signUp(QString email,
                                                                          QString password) = 0;
    // Gives the sign-up in progress the details it asked for.
    virtual QCoro::Task<platform::Expected<SignUpStep, AuthError>> updateSignUp(SignUpDetails details) = 0;
    // Answers the sign-up's current verification (e-mail or text message) with its code.
    virtual QCoro::Task<platform::Expected<SignUpStep, AuthError>> attemptSignUpCode(QString code) = 0;
    // Asks the service again what the sign-up in progress needs, as after its address was confirmed through
    // the link it was sent.
    virtual QCoro::Task<platform::Expected<SignUpStep, AuthError>> reloadSignUp() = 0;

    // Ends the given session, or every session of this client when none is given.
    virtual QCoro::Task<platform::Expected<Done, AuthError>> signOut(std::optional<QString> sessionId) = 0;
    // Forgets the stored credential at once; false when it could not be deleted. The signed-in state in
    // memory is left as it is.
    virtual bool removeStoredCredentials() = 0;
    // True when the URL completed something this client started; false for a URL that is not a callback of
    // this client. A callback that matches no social sign-in waiting in this process fails (`refused`, with
    // words for the user). A callback with the service's nonce completes the waiting sign-in; one without
    // it is the service's word to look at that sign-in again, which may go on as a new account or end with
    // the provider's refusal.
    virtual QCoro::Task<platform::Expected<bool, AuthError>> handleURL(QUrl url) = 0;

signals:
    // The loaded flag, the user, the session, the pending session, the restore error, the ended sign-in or
    // the credential problem changed.
    void stateChanged();
};

}  // namespace velmo::auth
