#pragma once

// The sign-in card and the flows behind it, in the studio's colours. Three modes:
//   sign-in-or-up: signs an existing account in; an address the service says has no account gets a new one;
//   sign-in: existing accounts only;
//   sign-up: creates an account, then verifies its address with the code the service sent.
// From the first step a user signs in with a password, asks for a code by e-mail instead, resets a forgotten
// password (a code, then a new password), takes the way in the one running the application offers, or
// continues with one of the social providers the service enables
// (the browser opens; the card waits until the browser comes back or the user cancels; a new account made
// that way gives the details it still needs in the same card). Whatever the service asks for next follows as
// its own step: a second factor (authenticator app, backup code, text message or e-mail code, with a way to
// switch between the ones offered), a code confirming a new computer, a new password. A sign-up verifies its
// address as the service says: with the code it sent, or through the link it sent ("Check again" then asks
// whether the address was confirmed). Only what the service's instance offers is shown: no code, reset or
// new account where its environment says it has none. Escape goes back a step. Errors are shown in the step,
// in the service's words, with the focus on the field they are about.
//
// Thread: GUI. The view may go (the gate swaps it) while a step is in flight; the step's late answer then
// touches nothing, and an answer to a step the user has left is dropped.

#include "auth/AuthClient.h"
#include "views/auth/AuthCard.h"
#include "views/auth/OfferedSignIn.h"

#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmo::views::auth {

enum class AuthMode { signInOrUp, signIn, signUp };

class AuthFlowView : public AuthCard {
    Q_OBJECT

public:
    AuthFlowView(velmo::auth::AuthClient* client, AuthMode mode, QWidget* parent = nullptr);

    AuthMode mode() const { return mode_; }
    // The first step's parts.
    AuthStepPage* firstPage() const { return first_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    views::kit::StudioButton* continueButton() const;
    // The "Continue with …" buttons of the first step, once the service has named its providers.
    QList<views::kit::StudioButton*> socialButtons() const { return socialButtons_; }
    // The current step's last error in the service's words; empty while there is none.
    QString errorText() const;
    // A line on the first step that says why the user is here; empty for none.
    void setNotice(const QString& text);
    // Says in the current step that a link handed to the application was refused.
    void showLinkRefusal(const QString& text);
    // Adds the way in that the one running the application offers, as the first button of the first step.
    void offerSignIn(const OfferedSignIn& offered);
    QList<AuthLinkButton*> visibleLinks() const;
    // What the instance offers, once the service has said.
    const std::optional<velmo::auth::AuthEnvironment>& environment() const { return environment_; }

signals:
    // The service has said what its instance offers.
    void environmentKnown(const velmo::auth::AuthEnvironment& environment);

private:
    template <typename T>
    using Result = platform::Expected<T, velmo::auth::AuthError>;
    using Step = Result<velmo::auth::SignInStep>;

    // Runs a step of the service on behalf of `page`: the page is busy meanwhile, and `then` sees the answer
    // only while this view and the page are still there and the page is still the current step.
    template <typename T>
    void request(AuthStepPage* page, QCoro::Task<Result<T>> task, std::function<void(Result<T>)> then,
                 bool holdPage = true);
    template <typename T>
    static QCoro::Task<> awaitAnswer(QPointer<AuthFlowView> view, QPointer<AuthStepPage> page,
                                     QCoro::Task<Result<T>> task, std::function<void(Result<T>)> then);

    void buildFirstPage();
    void loadEnvironment();
    void addSocialButtons(const QList<velmo::auth::SocialProvider>& providers);
    void submitFirstPage();
    void answerToPassword(AuthStepPage* page, Step answer);
    void signUp(AuthStepPage* page);
    // Shows a refusal on `page`, with the focus on the field it is about.
    static void showRefusal(AuthStepPage* page, const velmo::auth::AuthError& error);
    // The refusal of an identifier that may not be sent.
    void refuseIdentifier(AuthStepPage* page);
    // Runs a sign-up step on behalf of `page` and shows what the sign-up needs next, or its refusal.
    void signUpStep(AuthStepPage* page, QCoro::Task<Result<velmo::auth::SignUpStep>> task);
    // Shows what the sign-up needs next, from `page`.
    void followSignUp(AuthStepPage* page, const velmo::auth::SignUpStep& step);
    void pushSignUpDetailsPage(const QList<velmo::auth::SignUpField>& missing);
    void pushSignUpCodePage(const velmo::auth::SignUpStep& step);
    void pushSignUpLinkPage(const velmo::auth::SignUpStep& step);
    // Hides the first step's ways on that the instance does not offer.
    void applyEnvironment(const velmo::auth::AuthEnvironment& environment);
    // A button above the "or" that parts the first step's buttons from its fields.
    views::kit::StudioButton* addButtonAboveFields(const QString& label, std::function<void()> pressed);
    void refreshLeadingFocusChain();
    // Starts a sign-in for the typed address and continues with `strategy` when the account offers it.
    void startWithFactor(velmo::auth::FactorStrategy strategy, const QString& unavailable);
    void signInWithEmailCode();
    void resetPassword();
    void signInWithProvider(const velmo::auth::SocialProvider& provider);

    // Shows what the service asks for next, from `page` (the step that was answered).
    void follow(AuthStepPage* page, const velmo::auth::SignInStep& step);
    // The step of one factor: sends its code first when the factor has one to send.
    void showFactor(AuthStepPage* page, velmo::auth::SignInStep::Kind kind,
                    const velmo::auth::SignInFactor& factor, const QList<velmo::auth::SignInFactor>& offered);
    void pushFactorPage(velmo::auth::SignInStep::Kind kind, const velmo::auth::SignInFactor& factor,
                        const QList<velmo::auth::SignInFactor>& offered);
    void pushFactorChoice(velmo::auth::SignInStep::Kind kind, const velmo::auth::SignInFactor& current,
                          const QList<velmo::auth::SignInFactor>& offered);
    void pushNewPasswordPage();
    // A step answered with an error shows it; a step answered with the next step follows it.
    void followOrShow(AuthStepPage* page, const Step& answer);
    void wireBack(AuthStepPage* page);

    QPointer<velmo::auth::AuthClient> client_;
    AuthMode mode_;
    AuthStepPage* first_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    QWidget* socialArea_ = nullptr;
    QList<views::kit::StudioButton*> socialButtons_;
    views::kit::StudioButton* offeredButton_ = nullptr;
    AuthLinkButton* emailCodeLink_ = nullptr;
    AuthLinkButton* resetLink_ = nullptr;
    // The step that waits for the sign-up's address to be confirmed through its link.
    QPointer<AuthStepPage> signUpLinkPage_;
    // What the instance offers, once the service has said.
    std::optional<velmo::auth::AuthEnvironment> environment_;
};

}  // namespace velmo::views::auth
