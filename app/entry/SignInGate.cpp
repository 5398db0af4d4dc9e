/*
 * Chooses the window's page from the authentication client's state. Each stateChanged of the
 * client runs evaluate(): nextState() derives the state, show() swaps pages when needed, then the
 * quiet retries and the notices are brought into line. Button presses do not switch pages
 * themselves; they ask the client for something, and its next signal brings the gate round again.
 * Only the restoring page is permanent, while the others are built on entry and retired on
 * leaving.
 */
#include "entry/SignInGate.h"

#include "views/auth/AuthGateView.h"
#include "views/auth/GateNoticeView.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioAlert.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo::entry {

namespace {

using views::auth::AuthGateView;
using views::auth::GateNoticeView;
using views::kit::StudioPalette;

// The view is returned without a parent; adding it to the gate's stacked layout gives it one.
QWidget* makeRestoringView() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    // The kit's turning spokes: a bar in the platform's busy mode draws as a full, finished-looking bar here.
    auto* busy = new views::kit::ActivityIndicator(32);
    auto* label = new QLabel(QStringLiteral("Restoring your session…"));
    label->setFont(views::kit::studioFont(views::kit::StudioFace::regular, 14));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    views::kit::followColorScheme(view, [view, label](platform::ColorScheme scheme) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, StudioPalette::background.resolve(scheme));
        view->setPalette(palette);
        view->setAutoFillBackground(true);
        label->setStyleSheet(QStringLiteral("color: %1;")
                                 .arg(StudioPalette::secondaryInk.resolve(scheme).name(QColor::HexArgb)));
    });
    return view;
}

}  // namespace

// Attempt 0 waits 5 s, attempt 3 waits 40 s and attempt 5 waits 160 s. Attempt 6 would come to 320
// s, so from there on the 300 s limit is returned directly. A negative attempt counts as 0.
std::chrono::milliseconds backOffDelay(int attempt) {
    constexpr std::chrono::milliseconds first{5'000};
    constexpr std::chrono::milliseconds longest{300'000};
    // Doubling stops well before the shift could overflow.
    return attempt >= 6 ? longest : std::min(longest, first * (1 << std::max(attempt, 0)));
}

SignInGate::SignInGate(auth::AuthClient* client, StudioFactory studioFactory, QWidget* parent,
                       RetrySchedule retrySchedule)
    : QWidget(parent),
      client_(client),
      studioFactory_(std::move(studioFactory)),
      retrySchedule_(std::move(retrySchedule)),
      pages_(new QStackedLayout(this)),
      restoring_(makeRestoringView()) {
    setMinimumSize(minimumContentSize);
    // The first page added to a stacked layout becomes the current one. It matches the initial
    // state_, so evaluate() need not call show() while the client is still restoring.
    pages_->addWidget(restoring_);
    quietRetry_.setSingleShot(true);
    connect(&quietRetry_, &QTimer::timeout, this, [this] {
        // Counted before the reload, so the pause planned after this try is already the next,
        // longer one.
        ++quietRetries_;
        if (client_) {
            client_->reload();
        }
    });
    if (client_) {
        connect(client_, &auth::AuthClient::stateChanged, this, &SignInGate::evaluate);
    }
    // Picks up whatever the client reached before the connection was made; without a client the
    // gate stays on the restoring page.
    evaluate();
}

SignInGate::State SignInGate::nextState() const {
    if (!client_) {
        return State::restoring;
    }
    // The order of these tests is the priority. A loaded client without a user but with a waiting
    // session gives pendingTask, not signedOut, because the session is tested before the last
    // line.
    if (client_->isLoaded() && client_->user()) {
        return State::signedIn;
    }
    // Both stay up while the client asks again, so a retry does not flash other pages.
    if (client_->pendingSession()) {
        return State::pendingTask;
    }
    if (client_->restoreError()) {
        return State::couldNotRestore;
    }
    return client_->isLoaded() ? State::signedOut : State::restoring;
}

void SignInGate::evaluate() {
    const State next = nextState();
    // Each clause reads "not this state, or its page exists". The page pointers turn null when a
    // page is destroyed elsewhere, so a signedOut gate whose view is gone builds a new one
    // although the state is unchanged. Restoring needs no clause, as its page stays.
    const bool pageInPlace = (next != State::signedOut || authGate_) &&
                             (next != State::signedIn || studio_) &&
                             ((next != State::couldNotRestore && next != State::pendingTask) || notice_);
    if (next != state_ || !pageInPlace) {
        show(next);
    }
    // Both calls read state_ and the pages, so they come after show(); a notice page just built
    // gets its message and its busy state here.
    followQuietRetries();
    updateNotice();
    emit stateChanged(state_);
}

void SignInGate::show(State next) {
    if (next != State::signedIn) {
        retire(studio_);
        studio_ = nullptr;
    }
    if (next != State::signedOut) {
        retire(authGate_);
        // retire() only schedules the deletion, so the pointer would stay set until then. Clearing
        // it keeps updateNotice() from writing to a page on its way out.
        authGate_ = nullptr;
    }
    // The two notices differ in their actions: each state gets a page of its own.
    retire(notice_);
    notice_ = nullptr;
    // Set before the page is built, while the signal to the outside waits until evaluate() has
    // finished.
    state_ = next;
    switch (state_) {
        case State::restoring:
            pages_->setCurrentWidget(restoring_);
            break;
        case State::signedOut:
            // A fresh view each time, so it starts in sign-in-or-up whatever was shown before the last
            // sign-in.
            authGate_ = new AuthGateView(client_);
            authGate_->offerSignIn(offeredSignIn_);
            pages_->addWidget(authGate_);
            pages_->setCurrentWidget(authGate_);
            break;
        case State::signedIn:
            studio_ = studioFactory_(client_);
            pages_->addWidget(studio_);
            pages_->setCurrentWidget(studio_);
            break;
        case State::couldNotRestore:
            notice_ = new GateNoticeView(QStringLiteral("Couldn't restore your session"),
                                         QStringLiteral("Try again"), QStringLiteral("Sign in again"));
            connect(notice_, &GateNoticeView::primaryPressed, this, &SignInGate::retry);
            connect(notice_, &GateNoticeView::secondaryPressed, this, &SignInGate::signInAgain);
            pages_->addWidget(notice_);
            pages_->setCurrentWidget(notice_);
            break;
        case State::pendingTask:
            notice_ = new GateNoticeView(QStringLiteral("Finish signing in on the web"),
                                         QStringLiteral("Check again"), QStringLiteral("Sign out"));
            connect(notice_, &GateNoticeView::primaryPressed, this, &SignInGate::retry);
            connect(notice_, &GateNoticeView::secondaryPressed, this, &SignInGate::signOutOfPendingSession);
            pages_->addWidget(notice_);
            pages_->setCurrentWidget(notice_);
            break;
    }
}

// Runs on each evaluation, so it must not restart a pause already under way: the timer starts only
// when it is idle and no try is running. Leaving couldNotRestore resets the count, and the next
// failure begins again with the shortest pause.
void SignInGate::followQuietRetries() {
    if (state_ != State::couldNotRestore) {
        quietRetry_.stop();
        quietRetries_ = 0;
        return;
    }
    // The next quiet retry is planned once the last try has its answer.
    if (!isRetrying() && !quietRetry_.isActive()) {
        quietRetry_.start(retrySchedule_(quietRetries_));
    }
}

void SignInGate::updateNotice() {
    if (authGate_) {
        authGate_->setNotice(signedOutNotice());
    }
    reportCredentialProblem();
    if (!notice_) {
        return;
    }
    // Both buttons are off during a try, "Sign in again" and "Sign out" included.
    notice_->setBusy(isRetrying());
    if (state_ == State::couldNotRestore) {
        notice_->setMessage(
            restoreFailureText() +
            QStringLiteral("\nYour sign-in is kept on this computer, and Korvandel keeps trying."));
    } else {
        notice_->setMessage(pendingTaskText());
    }
}

// Callable in any state, hence the full check. The client may also have dropped its error before
// the gate has evaluated again.
QString SignInGate::restoreFailureText() const {
    if (state_ != State::couldNotRestore || !client_ || !client_->restoreError()) {
        return {};
    }
    return client_->restoreError()->localizedDescription();
}

QString SignInGate::pendingTaskText() const {
    if (state_ != State::pendingTask || !client_ || !client_->pendingSession()) {
        return {};
    }
    return QStringLiteral(
               "\u201c%1\u201d must be finished on the web before this account can be used here. "
               "Finish it there, then check again.")
        .arg(client_->pendingSession()->taskTitle());
}

// No flag is kept: a client that is not loaded while a notice page is up counts as trying again.
// During the first restore the state is `restoring`, so that does not count as a retry.
bool SignInGate::isRetrying() const {
    return client_ && !client_->isLoaded() &&
           (state_ == State::couldNotRestore || state_ == State::pendingTask);
}

// A press during a running try is ignored. Stopping the timer keeps a quiet retry from following
// close behind; quietRetries_ is left alone, so if this try fails too, the same pause is planned
// afresh.
void SignInGate::retry() {
    if (client_ && !isRetrying()) {
        quietRetry_.stop();
        client_->reload();
    }
}

QString SignInGate::signedOutNotice() const {
    if (state_ != State::signedOut || !client_) {
        return {};
    }
    // Up to two lines, the ended session first. With neither, joining the empty list gives the
    // empty text that means no notice.
    QStringList lines;
    if (client_->sessionEnded()) {
        lines << QStringLiteral("Your session has ended. Sign in again.");
    }
    if (const auto problem = client_->credentialProblem()) {
        lines << *problem;
    }
    return lines.join(QLatin1Char('\n'));
}

// Called on each evaluation, so the last reported text is remembered and the same problem does not
// reopen the alert. The memory survives a sign-out while the problem lasts and is cleared only
// once the client reports none.
void SignInGate::reportCredentialProblem() {
    const QString problem = client_ ? client_->credentialProblem().value_or(QString()) : QString();
    if (problem.isEmpty() || state_ != State::signedIn) {
        // Signed out, the sign-in view names it; once solved, a later problem is reported again.
        reportedProblem_ = problem.isEmpty() ? QString() : reportedProblem_;
        return;
    }
    if (problem == reportedProblem_) {
        return;
    }
    reportedProblem_ = problem;
    // One alert, kept and shown again for a later problem; it goes with the gate.
    if (!credentialAlert_) {
        credentialAlert_ = new views::kit::StudioAlert(QStringLiteral("Account"), problem, this);
        credentialAlert_->addButton(QStringLiteral("OK"), views::kit::StudioAlert::Role::confirm);
    }
    credentialAlert_->setMessage(problem);
    credentialAlert_->open();
}

void SignInGate::signInAgain() {
    if (client_ && state_ == State::couldNotRestore) {
        quietRetry_.stop();
        // state_ is not touched here; the sign-in view appears once the client's change of state
        // is evaluated.
        client_->setStoredSignInAside();
    }
}

// Names the waiting session by its id, since there is no signed-in user in this state.
void SignInGate::signOutOfPendingSession() {
    if (client_ && client_->pendingSession()) {
        client_->signOut(client_->pendingSession()->sessionId);
    }
}

void SignInGate::retire(QWidget* page) {
    // The sign-out that brought us here may still be returning through the account menu inside the studio:
    // the page goes from the window now and is deleted once that call has unwound.
    if (page) {
        pages_->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
}

// Kept as well as passed on, because show() builds a new sign-in view each time and gives it the
// stored offer.
void SignInGate::offerSignIn(views::auth::OfferedSignIn offered) {
    offeredSignIn_ = std::move(offered);
    if (authGate_) {
        authGate_->offerSignIn(offeredSignIn_);
    }
}

void SignInGate::openURL(const QUrl& url) {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    handOver(this, url);
}

// Static, with its arguments held by value, so the coroutine owns what it needs while it waits.
// The gate may be deleted meanwhile, which is why it is tested again after the co_await.
QCoro::Task<> SignInGate::handOver(QPointer<SignInGate> gate, QUrl url) {
    if (!gate || !gate->client_) {
        co_return;
    }
    const QPointer<auth::AuthClient> client = gate->client_;
    auto handled = co_await client->handleURL(url);
    // A callback the client refused is named where the user signs in; elsewhere there is nothing it could
    // have completed.
    if (!handled && gate && gate->authGate_ && handled.error().kind() == auth::AuthError::Kind::refused) {
        gate->authGate_->flow()->showLinkRefusal(handled.error().localizedDescription());
    }
}

}  // namespace velmo::entry
