/*
 * Runs the sign-in and sign-up conversation on a stack of pages. A submit or a click starts a
 * client task through request, which awaits it and calls a continuation only while the view exists
 * and the asking page is on top. Continuations pass sign-in steps to follow and sign-up steps to
 * followSignUp, which push the next page, have a code sent or show an error. A completed step
 * pushes nothing. The first page is never popped, so later steps can still read the address typed
 * there.
 */
#include "views/auth/AuthFlowView.h"

#include "views/auth/AuthFactorTexts.h"
#include "views/auth/SignInIdentifier.h"
#include "views/auth/SignUpDetailsPage.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::auth {

namespace {

using velmo::auth::FactorStrategy;
using velmo::auth::SignInFactor;
using velmo::auth::SignInStep;
using views::kit::StudioButton;
using views::kit::StudioFace;
using views::kit::StudioPalette;

struct ModeTexts {
    QString title;
    QString subtitle;
};

// signInOrUp leaves the switch for the last return. applyEnvironment uses the signIn title as
// well, when the combined mode turns out to allow no new accounts.
ModeTexts textsFor(AuthMode mode) {
    switch (mode) {
        case AuthMode::signUp:
            return {QStringLiteral("Create your account"), QStringLiteral("to continue to Korvandel")};
        case AuthMode::signIn:
            return {QStringLiteral("Sign in"), QStringLiteral("to continue to Korvandel")};
        case AuthMode::signInOrUp:
            break;
    }
    return {QStringLiteral("Sign in or create an account"), QStringLiteral("to continue to Korvandel")};
}

// "or" between two hairlines: parts the social buttons from the e-mail fields.
class OrDivider : public QWidget {
public:
    OrDivider() {
        setFont(views::kit::studioFont(StudioFace::regular, 12));
        setFixedHeight(QFontMetrics(font()).height() + 4);
        views::kit::followColorScheme(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QString text = QStringLiteral("or");
        // The text gets 12 of space on either side. With a width of 300 and a text of 16 the gap
        // is 40, and the rules run from 0 to 130 and from 170 to 300.
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text) + 24;
        const int middle = height() / 2;
        const QColor rule = StudioPalette::border.current();
        painter.fillRect(QRect(0, middle, (width() - textWidth) / 2, 1), rule);
        // The right rule takes whatever width is left instead of repeating the left one's, so
        // rounding does not leave it short: at a width of 301 it is 131 long and still ends at the
        // edge.
        painter.fillRect(QRect((width() + textWidth) / 2, middle, width() - (width() + textWidth) / 2, 1),
                         rule);
        painter.setPen(StudioPalette::secondaryInk.current());
        painter.drawText(rect(), Qt::AlignCenter, text);
    }
};

// Gives the first factor of that strategy in the order offered, as a copy that may outlive the
// list.
std::optional<SignInFactor> offeredFactor(const QList<SignInFactor>& offered, FactorStrategy strategy) {
    for (const SignInFactor& factor : offered) {
        if (factor.strategy == strategy) {
            return factor;
        }
    }
    return std::nullopt;
}

}  // namespace

AuthFlowView::AuthFlowView(velmo::auth::AuthClient* client, AuthMode mode, QWidget* parent)
    : AuthCard(parent), client_(client), mode_(mode) {
    // The page must exist first, because loadEnvironment makes its request on behalf of first_ and
    // its answer changes that page's title, links and buttons.
    buildFirstPage();
    loadEnvironment();
}

StudioButton* AuthFlowView::continueButton() const {
    return first_->actionButton();
}

QString AuthFlowView::errorText() const {
    return currentPage() ? currentPage()->errorText() : QString();
}

void AuthFlowView::setNotice(const QString& text) {
    first_->setNotice(text);
}

// Goes to whichever page is on top, so the user sees it in the middle of a flow too; setNotice
// writes to the first page whatever is above it.
void AuthFlowView::showLinkRefusal(const QString& text) {
    if (currentPage()) {
        currentPage()->showError(text);
    }
}

// Takes one offer only: a second one, or one without a start function, changes nothing. The button
// keeps its own copy of the offer, so the caller's object need not live on.
void AuthFlowView::offerSignIn(const OfferedSignIn& offered) {
    if (offeredButton_ || !offered.start) {
        return;
    }
    offeredButton_ = addButtonAboveFields(offered.label, [this, offered] {
        if (client_) {
            request<SignInStep>(first_, offered.start(*client_),
                                [this](Step answer) { followOrShow(first_, answer); });
        }
    });
    // The offered way in comes first: it is the one that always works here.
    auto* column = static_cast<QVBoxLayout*>(socialArea_->layout());
    // addButtonAboveFields inserts just before the divider, which is behind any social buttons
    // already there, so the button is taken out and put back at index 0.
    column->removeWidget(offeredButton_);
    column->insertWidget(0, offeredButton_);
    refreshLeadingFocusChain();
}

// Tests isHidden and not isVisible, so a link counts even while the view itself is not on screen.
QList<AuthLinkButton*> AuthFlowView::visibleLinks() const {
    QList<AuthLinkButton*> shown;
    for (AuthLinkButton* link : first_->links()) {
        if (!link->isHidden()) {
            shown.append(link);
        }
    }
    return shown;
}

void AuthFlowView::showRefusal(AuthStepPage* page, const velmo::auth::AuthError& error) {
    page->showError(error.localizedDescription(), page->fieldFor(error.parameter()));
}

void AuthFlowView::refuseIdentifier(AuthStepPage* page) {
    page->showError(QStringLiteral("That email address is not valid."), email_);
}

// Sends one task on behalf of a page: clears its old error, marks it busy unless `holdPage` is
// false, and leaves the rest to awaitAnswer. `then` runs at most once, and not at all when the
// view or the page has gone or another page is on top. Continuations may therefore use `this` and
// the page they asked for without checking either.
template <typename T>
void AuthFlowView::request(AuthStepPage* page, QCoro::Task<Result<T>> task,
                           std::function<void(Result<T>)> then, bool holdPage) {
    page->clearError();
    if (holdPage) {
        page->setBusy(true);
    }
    awaitAnswer<T>(this, page, std::move(task), std::move(then));
}

// Takes guarded pointers and owns the task and the continuation, because the view or the page may
// be destroyed while the answer is awaited.
template <typename T>
QCoro::Task<> AuthFlowView::awaitAnswer(QPointer<AuthFlowView> view, QPointer<AuthStepPage> page,
                                        QCoro::Task<Result<T>> task, std::function<void(Result<T>)> then) {
    auto answer = co_await std::move(task);
    if (!view || !page) {
        co_return;
    }
    // The focus goes back where the user left it; a refusal may then move it to the field it is about.
    page->setBusy(false);
    // The user may have gone back or on to another step meanwhile. The answer is then dropped, but
    // only after the busy state has been lifted, so a page that comes to the top again can be
    // used.
    if (view->currentPage() != page) {
        co_return;
    }
    then(std::move(answer));
}

void AuthFlowView::buildFirstPage() {
    const ModeTexts texts = textsFor(mode_);
    first_ = new AuthStepPage(texts.title, texts.subtitle, QStringLiteral("Continue"));
    socialArea_ = new QWidget;
    auto* socialColumn = new QVBoxLayout(socialArea_);
    socialColumn->setContentsMargins(0, 0, 0, 0);
    socialColumn->setSpacing(8);
    socialColumn->addWidget(new OrDivider);
    // Stays hidden until a button is added, since the divider alone would separate nothing from
    // the fields.
    socialArea_->hide();
    first_->addAboveFields(socialArea_);
    email_ = first_->addField(
        QStringLiteral("Email address"), QLineEdit::Normal,
        mode_ == AuthMode::signUp ? QStringLiteral("email_address") : QStringLiteral("identifier"));
    password_ = first_->addField(QStringLiteral("Password"), QLineEdit::Password, QStringLiteral("password"));
    // Signing up has no account yet to send a code to or to reset, so neither link is made there.
    // applyEnvironment tests one link and then uses both, so they must be created together.
    if (mode_ != AuthMode::signUp) {
        emailCodeLink_ = first_->addLink(QStringLiteral("Email me a sign-in code"));
        connect(emailCodeLink_, &QAbstractButton::clicked, this, &AuthFlowView::signInWithEmailCode);
        resetLink_ = first_->addLink(QStringLiteral("Forgot password?"));
        connect(resetLink_, &QAbstractButton::clicked, this, &AuthFlowView::resetPassword);
    }
    connect(first_, &AuthStepPage::submitted, this, &AuthFlowView::submitFirstPage);
    // Pushed last because pushing also moves the focus into the page, and by now its fields exist.
    pushPage(first_);
}

// A failed answer is passed over without a message: environment_ stays empty, and the places that
// read it have an answer for that case, such as a null pointer or a default environment.
void AuthFlowView::loadEnvironment() {
    if (!client_) {
        return;
    }
    // Fetched without holding the page: signing in with a password need not wait for it.
    request<velmo::auth::AuthEnvironment>(
        first_, client_->environment(),
        [this](Result<velmo::auth::AuthEnvironment> environment) {
            if (environment) {
                environment_ = *environment;
                applyEnvironment(*environment);
                addSocialButtons(environment->socialProviders);
                emit environmentKnown(*environment);
            }
        },
        false);
}

void AuthFlowView::applyEnvironment(const velmo::auth::AuthEnvironment& environment) {
    if (mode_ == AuthMode::signInOrUp && !environment.signUps) {
        // Nobody new can be let in here: the step only signs in.
        first_->setTitle(textsFor(AuthMode::signIn).title);
    }
    // Both links stay on show until the environment is known; from then on only those the service
    // supports remain.
    if (emailCodeLink_) {
        emailCodeLink_->setVisible(environment.emailCodeSignIn);
        resetLink_->setVisible(environment.passwordReset);
    }
}

// Keeps the service's order. Each button holds a copy of its provider, because the list may be
// gone by the time the button is pressed.
void AuthFlowView::addSocialButtons(const QList<velmo::auth::SocialProvider>& providers) {
    for (const velmo::auth::SocialProvider& provider : providers) {
        socialButtons_.append(addButtonAboveFields(QStringLiteral("Continue with ") + provider.name,
                                                   [this, provider] { signInWithProvider(provider); }));
    }
    refreshLeadingFocusChain();
}

StudioButton* AuthFlowView::addButtonAboveFields(const QString& label, std::function<void()> pressed) {
    auto* column = static_cast<QVBoxLayout*>(socialArea_->layout());
    auto* button = new StudioButton(StudioButton::Kind::secondary, label);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::StrongFocus);
    connect(button, &QAbstractButton::clicked, this, std::move(pressed));
    // The divider is the column's last item, so count() - 1 is the place just above it: with one
    // button and the divider the count is 2, and the new button goes to index 1.
    column->insertWidget(column->count() - 1, button);
    socialArea_->show();
    return button;
}

// Built anew after each change with the offered button in front, so the keyboard follows the order
// on screen whether the offer or the social buttons came first.
void AuthFlowView::refreshLeadingFocusChain() {
    QList<QWidget*> chain;
    if (offeredButton_) {
        chain.append(offeredButton_);
    }
    chain.append({socialButtons_.begin(), socialButtons_.end()});
    first_->setLeadingFocusChain(chain);
}

void AuthFlowView::submitFirstPage() {
    if (!client_) {
        return;
    }
    // Blanks around the address are dropped, as they easily come along when it is pasted. The
    // password is sent exactly as typed, because blanks may be part of it.
    const QString identifier = email_->text().trimmed();
    if (mode_ == AuthMode::signUp) {
        if (!isWellFormedEmailAddress(identifier)) {
            refuseIdentifier(first_);
            return;
        }
        signUp(first_);
        return;
    }
    // Signing in accepts more than e-mail addresses, and what it accepts can depend on the
    // environment. While that is unknown, the check receives null and has to judge without it.
    if (!mayIdentifyAnAccount(identifier, environment_ ? &*environment_ : nullptr)) {
        refuseIdentifier(first_);
        return;
    }
    // The combined mode signs in first as well; only the answer that nobody has this identifier
    // leads to a sign-up, in answerToPassword.
    request<SignInStep>(first_, client_->signInWithPassword(identifier, password_->text()),
                        [this](Step answer) { answerToPassword(first_, std::move(answer)); });
}

// Decides between signing in, signing up and refusing. In signInOrUp mode an unknown identifier
// becomes a sign-up with the same password, unless the environment is known to allow none; while
// it is unknown, the service is left to decide. A wrong password for an existing account is
// another kind of error and ends as a refusal.
void AuthFlowView::answerToPassword(AuthStepPage* page, Step answer) {
    if (answer) {
        follow(page, *answer);
    } else if (mode_ == AuthMode::signInOrUp && answer.error().isIdentifierNotFound() &&
               (!environment_ || environment_->signUps)) {
        // Only a well-formed address the service does not know becomes a new account: a username that
        // matched nobody is not one, and its password never goes out as an address.
        if (isWellFormedEmailAddress(email_->text().trimmed())) {
            signUp(page);
        } else {
            showRefusal(page, answer.error());
        }
    } else {
        showRefusal(page, answer.error());
    }
}

void AuthFlowView::signUp(AuthStepPage* page) {
    signUpStep(page, client_->signUp(email_->text().trimmed(), password_->text()));
}

// The common way for sign-up tasks: the first attempt, the added details, a code and the repeated
// check after a link all pass through here, so their answers meet in followSignUp.
void AuthFlowView::signUpStep(AuthStepPage* page, QCoro::Task<Result<velmo::auth::SignUpStep>> task) {
    request<velmo::auth::SignUpStep>(page, std::move(task),
                                     [this, page](Result<velmo::auth::SignUpStep> answer) {
                                         if (!answer) {
                                             showRefusal(page, answer.error());
                                         } else {
                                             followSignUp(page, *answer);
                                         }
                                     });
}

// Moves on to what the sign-up still needs. `page` is the page that asked, and on the details and
// link pages it tells a repeated state from a new one: the same state coming back is shown there
// as a message instead of as a second copy of the page.
void AuthFlowView::followSignUp(AuthStepPage* page, const velmo::auth::SignUpStep& step) {
    switch (step.kind) {
        case velmo::auth::SignUpStep::Kind::complete:
            // The client now reports the new user; the gate moves on.
            return;
        case velmo::auth::SignUpStep::Kind::missingFields:
            if (auto* details = qobject_cast<SignUpDetailsPage*>(page)) {
                // The same details are still missing: the service refused what was given without saying why.
                details->showError(QStringLiteral("Check the details and try again."));
                return;
            }
            pushSignUpDetailsPage(step.missingFields);
            return;
        case velmo::auth::SignUpStep::Kind::emailCode:
        case velmo::auth::SignUpStep::Kind::phoneCode:
            pushSignUpCodePage(step);
            return;
        case velmo::auth::SignUpStep::Kind::emailLink:
            if (page == signUpLinkPage_) {
                page->showError(QStringLiteral(
                    "Your email address isn't confirmed yet. Open the link in the email we sent, then "
                    "check again."));
                return;
            }
            pushSignUpLinkPage(step);
            return;
    }
}

void AuthFlowView::pushSignUpDetailsPage(const QList<velmo::auth::SignUpField>& missing) {
    // When the environment has not been received, a default one stands in, so the page can be
    // built either way.
    auto* page = new SignUpDetailsPage(missing, environment_.value_or(velmo::auth::AuthEnvironment{}));
    connect(page, &AuthStepPage::submitted, this, [this, page] {
        // Nothing is sent while the page yields no details.
        const auto details = page->details();
        if (client_ && details) {
            signUpStep(page, client_->updateSignUp(*details));
        }
    });
    wireBack(page);
    pushPage(page);
}

void AuthFlowView::pushSignUpCodePage(const velmo::auth::SignUpStep& step) {
    const bool phone = step.kind == velmo::auth::SignUpStep::Kind::phoneCode;
    // Prefers the destination the service names. Without one, an e-mail step can fall back on the
    // address typed on the first page, whereas that page has no phone number, so a phone step gets
    // general words.
    const QString sentTo = !step.codeSentTo.isEmpty() ? step.codeSentTo
                           : phone                    ? QStringLiteral("your phone")
                                                      : email_->text().trimmed();
    auto* page = new AuthStepPage(
        phone ? QStringLiteral("Verify your phone number") : QStringLiteral("Verify your email address"),
        QStringLiteral("Enter the code we sent to ") + sentTo + QStringLiteral("."),
        QStringLiteral("Verify"));
    QLineEdit* code =
        page->addField(QStringLiteral("Verification code"), QLineEdit::Normal, QStringLiteral("code"));
    connect(page, &AuthStepPage::submitted, this, [this, page, code] {
        if (client_) {
            signUpStep(page, client_->attemptSignUpCode(code->text().trimmed()));
        }
    });
    wireBack(page);
    pushPage(page);
}

void AuthFlowView::pushSignUpLinkPage(const velmo::auth::SignUpStep& step) {
    const QString sentTo = !step.codeSentTo.isEmpty() ? step.codeSentTo : email_->text().trimmed();
    auto* page = new AuthStepPage(
        QStringLiteral("Confirm your email address"),
        QStringLiteral("We sent a link to ") + sentTo +
            QStringLiteral(". Your address must be confirmed from that email: open the link in it, then "
                           "come back here and check again."),
        QStringLiteral("Check again"));
    // Remembered so that followSignUp can tell an unconfirmed address after "Check again" from the
    // first request to confirm it.
    signUpLinkPage_ = page;
    connect(page, &AuthStepPage::submitted, this, [this, page] {
        if (client_) {
            // Nothing is typed on this page: the button asks for the sign-up's present state, and
            // the answer is followed like that of any other step.
            signUpStep(page, client_->reloadSignUp());
        }
    });
    wireBack(page);
    pushPage(page);
}

// Starts a sign-in from the address alone, leaving the password field unread, and goes straight to
// the given strategy when the account offers it. Otherwise `unavailable` is shown and the user
// stays on the first page.
void AuthFlowView::startWithFactor(FactorStrategy strategy, const QString& unavailable) {
    if (!client_) {
        return;
    }
    request<SignInStep>(first_, client_->startSignIn(email_->text().trimmed()),
                        [this, strategy, unavailable](Step answer) {
                            if (!answer) {
                                showRefusal(first_, answer.error());
                            } else if (const auto factor = offeredFactor(answer->factors, strategy)) {
                                // The whole offer goes along with the chosen factor, so the next
                                // page can still let the user switch to another method.
                                showFactor(first_, SignInStep::Kind::firstFactor, *factor, answer->factors);
                            } else {
                                first_->showError(unavailable);
                            }
                        });
}

void AuthFlowView::signInWithEmailCode() {
    startWithFactor(FactorStrategy::emailCode,
                    QStringLiteral("This account cannot sign in with an email code."));
}

void AuthFlowView::resetPassword() {
    startWithFactor(FactorStrategy::resetPasswordEmailCode,
                    QStringLiteral("This account's password cannot be reset by email."));
}

void AuthFlowView::signInWithProvider(const velmo::auth::SocialProvider& provider) {
    if (!client_) {
        return;
    }
    auto* page =
        new AuthStepPage(QStringLiteral("Continue in your browser"),
                         QStringLiteral("Sign in with ") + provider.name +
                             QStringLiteral(" in the browser window that opened, then come back here."),
                         QString());
    page->addAboveFields(new views::kit::ActivityIndicator(32), Qt::AlignHCenter);
    // Serves the link and the back signal alike. The page is popped before the client is told, so
    // an answer that the cancelling brings finds another page on top and is dropped.
    const auto cancel = [this, page] {
        if (currentPage() == page) {
            popPage();
        }
        if (client_) {
            client_->cancelProviderSignIn();
        }
    };
    connect(page->addLink(QStringLiteral("Cancel")), &QAbstractButton::clicked, this, cancel);
    connect(page, &AuthStepPage::backRequested, this, cancel);
    // Pushed before the request is made, since awaitAnswer drops an answer whose page is not on
    // top.
    pushPage(page);
    // The page stays usable while it waits: its one action is to cancel.
    request<SignInStep>(
        page, client_->signInWithProvider(provider.strategy),
        [this](Step answer) {
            // The waiting page goes first, so the next step or the error lands on the page the
            // user started from.
            popPage();
            if (answer) {
                follow(currentPage(), *answer);
            } else if (answer.error().kind() != velmo::auth::AuthError::Kind::cancelled) {
                showRefusal(currentPage(), answer.error());
            }
        },
        false);
}

// Turns the service's sign-in step into the next thing on screen. The kinds that end, change or
// replace the sign-in return from the switch; the three that ask for a proof leave it and go on to
// choose a factor.
void AuthFlowView::follow(AuthStepPage* page, const SignInStep& step) {
    switch (step.kind) {
        case SignInStep::Kind::complete:
            // The client now reports the user (or the session's task left); the gate moves on.
            return;
        case SignInStep::Kind::newPassword:
            pushNewPasswordPage();
            return;
        case SignInStep::Kind::signUp:
            if (step.signUp) {
                followSignUp(page, *step.signUp);
            }
            return;
        case SignInStep::Kind::firstFactor:
        case SignInStep::Kind::secondFactor:
        case SignInStep::Kind::clientTrust:
            break;
    }
    // A destination in the step means that a code is already on its way, so its page opens at once
    // and no second code is requested. Otherwise the preferred factor goes through showFactor,
    // which requests a code where the strategy needs one.
    if (step.codeSentTo) {
        pushFactorPage(step.kind, *step.codeSentTo, step.factors);
    } else if (const auto factor = preferredFactor(step.kind, step.factors)) {
        showFactor(page, step.kind, *factor, step.factors);
    } else {
        page->showError(QStringLiteral("This account needs a sign-in step that Korvandel does not offer."));
    }
}

// Opens a factor's page only after its code has been requested successfully. When sending fails,
// the refusal appears on `page` and the user is not left with a field for a code that never comes.
void AuthFlowView::showFactor(AuthStepPage* page, SignInStep::Kind kind, const SignInFactor& factor,
                              const QList<SignInFactor>& offered) {
    if (!factorSendsCode(factor.strategy) || !client_) {
        pushFactorPage(kind, factor, offered);
        return;
    }
    request<SignInStep>(page, client_->sendCode(factor), [this, page, kind, factor, offered](Step answer) {
        if (answer) {
            // The answer may say where the code went, and the page then names that destination;
            // otherwise the texts come from the factor that was asked for.
            pushFactorPage(kind, answer->codeSentTo.value_or(factor), offered);
        } else {
            showRefusal(page, answer.error());
        }
    });
}

void AuthFlowView::pushFactorPage(SignInStep::Kind kind, const SignInFactor& factor,
                                  const QList<SignInFactor>& offered) {
    const FactorStepTexts texts = factorStepTexts(kind, factor);
    auto* page = new AuthStepPage(texts.title, texts.subtitle, QStringLiteral("Continue"));
    // Decides three things at once: a password is masked, reported under its own parameter name
    // and sent as typed, whereas a code is readable, named "code" and trimmed before it is sent.
    const bool isPassword = factor.strategy == FactorStrategy::password;
    QLineEdit* secret = page->addField(texts.field, isPassword ? QLineEdit::Password : QLineEdit::Normal,
                                       isPassword ? QStringLiteral("password") : QStringLiteral("code"));
    // The count includes the factor of this page, so with only one there would be nothing to
    // switch to. An offer of password and resetPasswordEmailCode counts as 1 and gets no link.
    if (choosableFactors(offered).size() > 1) {
        connect(page->addLink(QStringLiteral("Use another method")), &QAbstractButton::clicked, this,
                [this, kind, factor, offered] { pushFactorChoice(kind, factor, offered); });
    }
    connect(page, &AuthStepPage::submitted, this, [this, page, secret, factor, isPassword] {
        if (client_) {
            const QString text = isPassword ? secret->text() : secret->text().trimmed();
            // The answer may be complete, ask for another factor or ask for a new password; follow
            // handles them alike, so factors can be chained page after page.
            request<SignInStep>(page, client_->attemptFactor(factor.strategy, text),
                                [this, page](Step answer) { followOrShow(page, answer); });
        }
    });
    wireBack(page);
    pushPage(page);
}

// Lists the other choosable factors as links. Going back from here returns to the factor page that
// asked, which is still on the stack with its text in place.
void AuthFlowView::pushFactorChoice(SignInStep::Kind kind, const SignInFactor& current,
                                    const QList<SignInFactor>& offered) {
    auto* page = new AuthStepPage(QStringLiteral("Use another method"),
                                  QStringLiteral("Choose how to confirm it's you."), QString());
    for (const SignInFactor& factor : choosableFactors(offered)) {
        if (factor == current) {
            continue;
        }
        connect(page->addLink(factorChoiceLabel(factor)), &QAbstractButton::clicked, this,
                [this, kind, factor, offered] {
                    // The choice replaces the step it was asked from.
                    popPage();
                    // The pop before this one removed the list of methods, and this one removes
                    // the factor page beneath it: first page, factor and list shrink from 3 to 1.
                    // Popped pages are deleted later and not at once, so the clicked link and the
                    // values its handler holds last until the handler returns.
                    popPage();
                    showFactor(currentPage(), kind, factor, offered);
                });
    }
    wireBack(page);
    pushPage(page);
}

void AuthFlowView::pushNewPasswordPage() {
    auto* page = new AuthStepPage(QStringLiteral("Set a new password"),
                                  QStringLiteral("Choose a new password for your account."),
                                  QStringLiteral("Set password"));
    QLineEdit* password =
        page->addField(QStringLiteral("New password"), QLineEdit::Password, QStringLiteral("password"));
    connect(page, &AuthStepPage::submitted, this, [this, page, password] {
        if (client_) {
            // Passed on untrimmed, as on the first page, so the password set here is the one the
            // user will type there.
            request<SignInStep>(page, client_->setNewPassword(password->text()),
                                [this, page](Step answer) { followOrShow(page, answer); });
        }
    });
    wireBack(page);
    pushPage(page);
}

// The ending shared by requests that report to their own page. A refusal leaves that page on top
// with its input, so the user can correct it and submit again.
void AuthFlowView::followOrShow(AuthStepPage* page, const Step& answer) {
    if (answer) {
        follow(page, *answer);
    } else {
        showRefusal(page, answer.error());
    }
}

// Used by the pushed pages except two: the first page has no step before it, and the page that
// waits for the browser must also cancel the sign-in at the client.
void AuthFlowView::wireBack(AuthStepPage* page) {
    connect(page, &AuthStepPage::backRequested, this, [this] { popPage(); });
}

}  // namespace velmo::views::auth
