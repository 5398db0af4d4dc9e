#pragma once

// The authentication service as the application sees it: configured once at start, then observed for its
// loaded flag, current user and current session; asked for session tokens, sign-in and sign-up steps,
// sign-out and an in-place reset; handed the URLs the application is asked to open.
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

    // False while the client restores its state; true once it has an answer, also when the service could not
    // be reached (then with no user, so the sign-in view can offer another try).
    virtual bool isLoaded() const = 0;
    virtual std::optional<AuthUser> user() const = 0;
    virtual std::optional<AuthSession> session() const = 0;
    // Asks the service again after a load that could not reach it.
    virtual void reload() = 0;

    // A token of the given session. None when the service has none to give.
    virtual QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> sessionToken(
        QString sessionId, TokenOptions options) = 0;

    virtual QCoro::Task<platform::Expected<Done, AuthError>> signInWithPassword(QString email,
                                                                                QString password) = 0;
    // Sends a one-time code to the address of an existing account.
    virtual QCoro::Task<platform::Expected<Done, AuthError>> startEmailCodeSignIn(QString email) = 0;
    virtual QCoro::Task<platform::Expected<Done, AuthError>> completeEmailCodeSignIn(QString code) = 0;
    // Creates an account; when the service wants the address verified first, a code is sent to it.
    virtual QCoro::Task<platform::Expected<SignInProgress, AuthError>> signUp(QString email,
                                                                              QString password) = 0;
    virtual QCoro::Task<platform::Expected<Done, AuthError>> completeSignUpWithEmailCode(QString code) = 0;

    // Ends the given session, or every session of this client when none is given.
    virtual QCoro::Task<platform::Expected<Done, AuthError>> signOut(std::optional<QString> sessionId) = 0;
    // Forgets the stored credential at once. The signed-in state in memory is left as it is.
    virtual void removeStoredCredentials() = 0;
    // True when the URL completed something this client started.
    virtual QCoro::Task<platform::Expected<bool, AuthError>> handleURL(QUrl url) = 0;

signals:
    // The loaded flag, the user or the session changed.
    void stateChanged();
};

}  // namespace velmo::auth
