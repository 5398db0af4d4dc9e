#pragma once

// The main window's content. It follows the authentication client: "Restoring your session…" while the client
// restores the stored sign-in, the sign-in views when nobody is signed in, and the studio for a signed-in
// user. The studio is built once when a user signs in and torn down when nobody is signed in any more; later
// changes of the client's state (a refreshed session, the same user again) keep it, so playback and the
// session's tracks go on.
//
// URLs the application is asked to open go to the client whatever the state; the client decides whether they
// complete a sign-in it started.
//
// Thread: GUI.

#include "auth/AuthClient.h"
#include "entry/AuthGateView.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace velmo::entry {

// Builds the signed-in studio for the client's user. The gate owns what it returns and deletes it when the
// user leaves; whatever the studio holds is released in its destructor.
using StudioFactory = std::function<QWidget*(auth::AuthClient* client)>;

class SignInGate : public QWidget {
    Q_OBJECT

public:
    enum class State { restoring, signedOut, signedIn };

    static constexpr QSize minimumContentSize{900, 640};

    SignInGate(auth::AuthClient* client, StudioFactory studioFactory, QWidget* parent = nullptr);

    State state() const { return state_; }
    // The content of the signed-in state; null otherwise.
    QWidget* studio() const { return studio_; }
    // The sign-in views; null unless nobody is signed in.
    AuthGateView* authGateView() const { return authGate_; }
    QWidget* restoringView() const { return restoring_; }

    // Hands the URL to the authentication client; its answer changes nothing here.
    void openURL(const QUrl& url);

private:
    void evaluate();
    void retire(QWidget* page);

    QPointer<auth::AuthClient> client_;
    StudioFactory studioFactory_;
    QStackedLayout* pages_;
    QWidget* restoring_;
    QPointer<AuthGateView> authGate_;
    QPointer<QWidget> studio_;
    State state_ = State::restoring;
};

}  // namespace velmo::entry
