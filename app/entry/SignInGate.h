#pragma once

// The main window's content. It follows the authentication client: "Restoring your session…" while the client
// restores the stored sign-in, the sign-in views when nobody is signed in, and the studio for a signed-in
// user. The studio is built once when a user signs in and torn down when nobody is signed in any more; later
// changes of the client's state (a refreshed session, the same user again) keep it, so playback and the
// session's tracks go on.
//
// Two more states stand between: a stored sign-in that could not be restored (the service gave no verdict
// on it) shows why, with "Try again", and retries quietly with growing pauses, never showing the sign-in form
// on its own for a sign-in that may still be valid ("Sign in again" leads there, and the stored sign-in stays
// until a new one completes); a session with a task left names the task and says to finish it on the web
// ("Check again" asks once more; nothing retries by itself). When the service ended the sign-in (at a
// restore or later, while the studio was open) the sign-in view says so: "Your session has ended. Sign in
// again."
//
// URLs the application is asked to open go to the client whatever the state; the client decides whether they
// complete a sign-in it started, and a callback it refuses is named in the sign-in view. When the stored
// sign-in cannot be written or deleted the gate says so: in the sign-in view, or in an "Account" alert over
// the studio.
//
// Thread: GUI.

#include "auth/AuthClient.h"
#include "views/auth/AuthGateView.h"
#include "views/auth/GateNoticeView.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QStackedLayout;

namespace velmo::views::kit {
class StudioAlert;
}

namespace velmo::entry {

// Builds the signed-in studio for the client's user. The gate owns what it returns and deletes it when the
// user leaves; whatever the studio holds is released in its destructor.
using StudioFactory = std::function<QWidget*(auth::AuthClient* client)>;

// The pause before the quiet retry numbered `attempt` (from 0) of a restore that got no verdict.
using RetrySchedule = std::function<std::chrono::milliseconds(int attempt)>;
// 5 s, then twice as long each time, at most 5 minutes.
std::chrono::milliseconds backOffDelay(int attempt);

class SignInGate : public QWidget {
    Q_OBJECT

public:
    enum class State { restoring, signedOut, signedIn, couldNotRestore, pendingTask };

    static constexpr QSize minimumContentSize{900, 640};

    SignInGate(auth::AuthClient* client, StudioFactory studioFactory, QWidget* parent = nullptr,
               RetrySchedule retrySchedule = backOffDelay);

    State state() const { return state_; }
    // The content of the signed-in state; null otherwise.
    QWidget* studio() const { return studio_; }
    // The sign-in views; null unless nobody is signed in.
    views::auth::AuthGateView* authGateView() const { return authGate_; }
    QWidget* restoringView() const { return restoring_; }
    // The page of the "couldn't restore" and the pending-task states; null in the others.
    views::auth::GateNoticeView* noticeView() const { return notice_; }

    // Why the stored sign-in could not be restored, in words; empty in the other states.
    QString restoreFailureText() const;
    // What the account still has to do on the web before it can be used here; empty in the other states.
    QString pendingTaskText() const;
    // True while a retry (quiet or asked for) is running.
    bool isRetrying() const;
    // True while a quiet retry waits for its turn.
    bool isQuietRetryScheduled() const { return quietRetry_.isActive(); }
    // Asks the client again now ("Try again", "Check again").
    void retry();
    // Ends the session that waits for its task, so another account can sign in.
    void signOutOfPendingSession();
    // Leaves a sign-in that could not be restored for the sign-in view ("Sign in again").
    void signInAgain();
    // What the sign-in view says about why the user is there; empty when it says nothing.
    QString signedOutNotice() const;

    // A way in besides the service's own that the sign-in view offers from now on (the local studio's).
    void offerSignIn(views::auth::OfferedSignIn offered);

    // Hands the URL to the authentication client; its answer changes nothing here.
    void openURL(const QUrl& url);

signals:
    // The state, or what the current state shows (the failure, a running retry), changed.
    void stateChanged(State state);

private:
    State nextState() const;
    void evaluate();
    void show(State next);
    void followQuietRetries();
    void updateNotice();
    void reportCredentialProblem();
    void retire(QWidget* page);
    static QCoro::Task<> handOver(QPointer<SignInGate> gate, QUrl url);

    QPointer<auth::AuthClient> client_;
    StudioFactory studioFactory_;
    RetrySchedule retrySchedule_;
    QStackedLayout* pages_;
    QWidget* restoring_;
    QPointer<views::auth::AuthGateView> authGate_;
    QPointer<views::auth::GateNoticeView> notice_;
    QPointer<QWidget> studio_;
    State state_ = State::restoring;
    views::auth::OfferedSignIn offeredSignIn_;
    QTimer quietRetry_;
    int quietRetries_ = 0;
    // The credential problem last reported over the studio, so it is reported once, and where.
    QString reportedProblem_;
    QPointer<views::kit::StudioAlert> credentialAlert_;
};

}  // namespace velmo::entry
