/*
 * Runs signing in and signing up as a stack of pages. Submitting a page sends a request to the
 * authentication client, and the answer either pushes the next page or shows an error. Requests go
 * through request and awaitAnswer, which drop an answer whose page is gone or no longer on top, so
 * a late answer cannot move the flow. follow turns a sign-in step into the next page, with
 * showFactor sending a code first where one is needed. Completion pushes no page: the client's own
 * state change takes the user onwards.
 */
#include "entry/AuthFlowView.h"

#include "entry/AuthFactorTexts.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::entry {

namespace {

using auth::FactorStrategy;
using auth::SignInFactor;
using auth::SignInStep;
using views::kit::StudioButton;
using views::kit::StudioFace;
using views::kit::StudioPalette;

struct ModeTexts {
    QString title;
    QString subtitle;
};

ModeTexts textsFor(AuthMode mode) {
    switch (mode) {
        case AuthMode::signUp:
            return {QStringLiteral("Create your account"), QStringLiteral("to continue to Korvandel")};
        case AuthMode::signIn:
            return {QStringLiteral("Sign in"), QStringLiteral("to continue to Korvandel")};
        // The combined mode takes the return after the switch, which also gives the function a
        // value on every path.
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
        // The extra 24 leaves a gap of 12 on each side between the word and the hairlines.
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text) + 24;
        const int middle = height() / 2;
        const QColor rule = StudioPalette::border.current();
        painter.fillRect(QRect(0, middle, (width() - textWidth) / 2, 1), rule);
        // The right line's width is taken from its own start, so rounding cannot leave it short of
        // the edge. With a width of 301 and a textWidth of 40, the left line covers 130, and the
        // right one starts at 170 and covers 131.
        painter.fillRect(QRect((width() + textWidth) / 2, middle, width() - (width() + textWidth) / 2, 1),
                         rule);
        painter.setPen(StudioPalette::secondaryInk.current());
        painter.drawText(rect(), Qt::AlignCenter, text);
    }
};

// Returns the whole offered factor, not just a yes or no, because sending the code and writing the
// page's texts both need it. The first match wins if a strategy is offered twice.
std::optional<SignInFactor> offeredFactor(const QList<SignInFactor>& offered, FactorStrategy strategy) {
    for (const SignInFactor& factor : offered) {
        if (factor.strategy == strategy) {
            return factor;
        }
    }
    return std::nullopt;
}

}  // namespace

AuthFlowView::AuthFlowView(auth::AuthClient* client, AuthMode mode, QWidget* parent)
    : AuthCard(parent), client_(client), mode_(mode) {
    // The first page must exist before the providers are requested, since that request is tied to
    // it and its answer fills the page's social area.
    buildFirstPage();
    loadSocialProviders();
}

StudioButton* AuthFlowView::continueButton() const {
    return first_->actionButton();
}

QString AuthFlowView::errorText() const {
    return currentPage() ? currentPage()->errorText() : QString();
}

// Clears the page's old error and, with holdPage, makes the page busy until the answer comes. Pass
// false where the page must stay usable meanwhile. `then` runs only if the page is still the
// current one when the answer arrives.
template <typename T>
void AuthFlowView::request(AuthStepPage* page, QCoro::Task<Result<T>> task,
                           std::function<void(Result<T>)> then, bool holdPage) {
    page->clearError();
    if (holdPage) {
        page->setBusy(true);
    }
    awaitAnswer<T>(this, page, std::move(task), std::move(then));
}

template <typename T>
QCoro::Task<> AuthFlowView::awaitAnswer(QPointer<AuthFlowView> view, QPointer<AuthStepPage> page,
                                        QCoro::Task<Result<T>> task, std::function<void(Result<T>)> then) {
    auto answer = co_await std::move(task);
    // Stopping here when either is destroyed is what lets the callbacks capture the view and the
    // page as plain pointers.
    if (!view || !page) {
        co_return;
    }
    page->setBusy(false);
    // The user may have gone back or moved on during the wait. Following the answer now would push
    // or pop on top of an unrelated page.
    if (view->currentPage() != page) {
        co_return;
    }
    // The action the user pressed was disabled while the step ran, which sent the focus elsewhere.
    if (!page->isAncestorOf(QApplication::focusWidget())) {
        page->focusFirst();
    }
    // Runs last because the callback may push or pop pages, after which `page` may no longer be
    // the one in front.
    then(std::move(answer));
}

void AuthFlowView::buildFirstPage() {
    const ModeTexts texts = textsFor(mode_);
    first_ = new AuthStepPage(texts.title, texts.subtitle, QStringLiteral("Continue"));
    socialArea_ = new QWidget;
    auto* socialColumn = new QVBoxLayout(socialArea_);
    socialColumn->setContentsMargins(0, 0, 0, 0);
    socialColumn->setSpacing(8);
    // Hidden until providers arrive, so the page shows a plain e-mail and password form while the
    // list loads or if it never comes.
    socialArea_->hide();
    first_->addAboveFields(socialArea_);
    email_ = first_->addField(QStringLiteral("Email address"));
    password_ = first_->addField(QStringLiteral("Password"), QLineEdit::Password);
    // Both links start from an existing account, so a page that only creates accounts leaves them
    // out.
    if (mode_ != AuthMode::signUp) {
        connect(first_->addLink(QStringLiteral("Email me a sign-in code")), &QAbstractButton::clicked, this,
                &AuthFlowView::signInWithEmailCode);
        connect(first_->addLink(QStringLiteral("Forgot password?")), &QAbstractButton::clicked, this,
                &AuthFlowView::resetPassword);
    }
    connect(first_, &AuthStepPage::submitted, this, &AuthFlowView::submitFirstPage);
    pushPage(first_);
}

void AuthFlowView::loadSocialProviders() {
    if (!client_) {
        return;
    }
    // Fetched without holding the page: signing in with a password need not wait for the list.
    request<QList<auth::SocialProvider>>(
        first_, client_->socialProviders(),
        [this](Result<QList<auth::SocialProvider>> providers) {
            // A failed list is not reported: the social area stays hidden and the password form
            // still works.
            if (providers) {
                addSocialButtons(*providers);
            }
        },
        false);
}

void AuthFlowView::addSocialButtons(const QList<auth::SocialProvider>& providers) {
    // Returning before the divider is added avoids an "or" with nothing above it.
    if (providers.isEmpty()) {
        return;
    }
    auto* column = static_cast<QVBoxLayout*>(socialArea_->layout());
    for (const auth::SocialProvider& provider : providers) {
        auto* button =
            new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Continue with ") + provider.name);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::StrongFocus);
        // The provider is captured by value, because the list is only borrowed for this call while
        // the button can be clicked much later.
        connect(button, &QAbstractButton::clicked, this, [this, provider] { signInWithProvider(provider); });
        column->addWidget(button);
        socialButtons_.append(button);
    }
    column->addWidget(new OrDivider);
    // Puts the social buttons ahead of the fields in the focus order, matching their place above
    // them on the page.
    first_->setLeadingFocusChain({socialButtons_.begin(), socialButtons_.end()});
    socialArea_->show();
}

void AuthFlowView::submitFirstPage() {
    if (!client_) {
        return;
    }
    if (mode_ == AuthMode::signUp) {
        signUp(first_);
        return;
    }
    // The address is trimmed, but the password goes as typed, since spaces can be part of it.
    request<SignInStep>(first_, client_->signInWithPassword(email_->text().trimmed(), password_->text()),
                        [this](Step answer) { answerToPassword(first_, std::move(answer)); });
}

// Decides what a refused password means. In signInOrUp mode an unknown address leads on to signUp
// with the same fields; in signIn mode the same refusal is shown as an error.
void AuthFlowView::answerToPassword(AuthStepPage* page, Step answer) {
    if (answer) {
        follow(page, *answer);
    } else if (mode_ == AuthMode::signInOrUp && answer.error().isIdentifierNotFound()) {
        // Only an address the service does not know becomes a new account; every other refusal is shown.
        signUp(page);
    } else {
        page->showError(answer.error().localizedDescription());
    }
}

// Reads the address and password from the first page's fields, so the user types them once even
// when the sign-up follows a refused sign-in. Progress other than needsEmailCode pushes no page.
void AuthFlowView::signUp(AuthStepPage* page) {
    request<auth::SignInProgress>(page, client_->signUp(email_->text().trimmed(), password_->text()),
                                  [this, page](Result<auth::SignInProgress> answer) {
                                      if (!answer) {
                                          page->showError(answer.error().localizedDescription());
                                      } else if (*answer == auth::SignInProgress::needsEmailCode) {
                                          pushSignUpCodePage();
                                      }
                                  });
}

void AuthFlowView::pushSignUpCodePage() {
    auto* page = new AuthStepPage(
        QStringLiteral("Verify your email address"),
        QStringLiteral("Enter the code we sent to ") + email_->text().trimmed() + QStringLiteral("."),
        QStringLiteral("Verify"));
    QLineEdit* code = page->addField(QStringLiteral("Verification code"));
    connect(page, &AuthStepPage::submitted, this, [this, page, code] {
        if (client_) {
            // Only a failure is handled: once the code is accepted there is no further page to
            // show.
            request<auth::Done>(page, client_->completeSignUpWithEmailCode(code->text().trimmed()),
                                [page](Result<auth::Done> answer) {
                                    if (!answer) {
                                        page->showError(answer.error().localizedDescription());
                                    }
                                });
        }
    });
    wireBack(page);
    pushPage(page);
}

// Starts a sign-in from the address alone, then looks for the wanted strategy among the factors
// the account offers; `unavailable` is shown when it is not there. An unknown address is an error
// here even in signInOrUp mode, because only the password path turns it into a new account.
void AuthFlowView::startWithFactor(FactorStrategy strategy, const QString& unavailable) {
    if (!client_) {
        return;
    }
    request<SignInStep>(first_, client_->startSignIn(email_->text().trimmed()),
                        [this, strategy, unavailable](Step answer) {
                            if (!answer) {
                                first_->showError(answer.error().localizedDescription());
                            } else if (const auto factor = offeredFactor(answer->factors, strategy)) {
                                // The full list goes along so that the code page can still offer
                                // the account's other methods.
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

void AuthFlowView::signInWithProvider(const auth::SocialProvider& provider) {
    if (!client_) {
        return;
    }
    auto* page =
        new AuthStepPage(QStringLiteral("Continue in your browser"),
                         QStringLiteral("Sign in with ") + provider.name +
                             QStringLiteral(" in the browser window that opened, then come back here."),
                         QString());
    page->addAboveFields(new views::kit::ActivityIndicator(32), Qt::AlignHCenter);
    // Pops before cancelling, so the answer that the cancellation brings finds its page no longer
    // on top and is dropped by awaitAnswer. Otherwise the callback below would pop a second page.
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
    // The waiting page must be on top before the request starts, because an answer is followed
    // only while its page is the current one.
    pushPage(page);
    // The page stays usable while it waits: its one action is to cancel.
    request<SignInStep>(
        page, client_->signInWithProvider(provider.strategy),
        [this](Step answer) {
            // awaitAnswer has checked that the waiting page is on top, so this removes exactly
            // that page. The next step or the error then belongs to the page the provider was
            // chosen on.
            popPage();
            if (answer) {
                follow(currentPage(), *answer);
            } else if (answer.error().kind() != auth::AuthError::Kind::cancelled) {
                currentPage()->showError(answer.error().localizedDescription());
            }
        },
        false);
}

// Maps a step to what the user sees next; `page` is where an error is shown if no page can follow.
// The three factor kinds share one path and differ only in the kind passed on.
void AuthFlowView::follow(AuthStepPage* page, const SignInStep& step) {
    switch (step.kind) {
        case SignInStep::Kind::complete:
            // The client now reports the user (or the session's task left); the gate moves on.
            return;
        case SignInStep::Kind::newPassword:
            pushNewPasswordPage();
            return;
        case SignInStep::Kind::firstFactor:
        case SignInStep::Kind::secondFactor:
        case SignInStep::Kind::clientTrust:
            break;
    }
    // Here a code is already on its way, so its page is pushed directly; going through showFactor
    // would send another. Otherwise the preferred factor is picked, and showFactor sends its code
    // if it uses one.
    if (step.codeSentTo) {
        pushFactorPage(step.kind, *step.codeSentTo, step.factors);
    } else if (const auto factor = preferredFactor(step.kind, step.factors)) {
        showFactor(page, step.kind, *factor, step.factors);
    } else {
        page->showError(QStringLiteral("This account needs a sign-in step that Korvandel does not offer."));
    }
}

// A factor without a code, such as a password, gets its page at once. For the others the page is
// pushed only after the code was sent, so a failed send leaves the user on `page` with the error.
void AuthFlowView::showFactor(AuthStepPage* page, SignInStep::Kind kind, const SignInFactor& factor,
                              const QList<SignInFactor>& offered) {
    if (!factorSendsCode(factor.strategy) || !client_) {
        pushFactorPage(kind, factor, offered);
        return;
    }
    request<SignInStep>(page, client_->sendCode(factor), [this, page, kind, factor, offered](Step answer) {
        if (answer) {
            // The factor the answer names as the code's target takes precedence; the requested one
            // stands in when it names none.
            pushFactorPage(kind, answer->codeSentTo.value_or(factor), offered);
        } else {
            page->showError(answer.error().localizedDescription());
        }
    });
}

void AuthFlowView::pushFactorPage(SignInStep::Kind kind, const SignInFactor& factor,
                                  const QList<SignInFactor>& offered) {
    const FactorStepTexts texts = factorStepTexts(kind, factor);
    auto* page = new AuthStepPage(texts.title, texts.subtitle, QStringLiteral("Continue"));
    const bool isPassword = factor.strategy == FactorStrategy::password;
    QLineEdit* secret = page->addField(texts.field, isPassword ? QLineEdit::Password : QLineEdit::Normal);
    // With a single choosable factor the choice page would have nothing to list, as it leaves out
    // the current one.
    if (choosableFactors(offered).size() > 1) {
        connect(page->addLink(QStringLiteral("Use another method")), &QAbstractButton::clicked, this,
                [this, kind, factor, offered] { pushFactorChoice(kind, factor, offered); });
    }
    connect(page, &AuthStepPage::submitted, this, [this, page, secret, factor, isPassword] {
        if (client_) {
            // Spaces around a pasted code are dropped, while a password is sent exactly as typed.
            const QString text = isPassword ? secret->text() : secret->text().trimmed();
            request<SignInStep>(page, client_->attemptFactor(factor.strategy, text),
                                [this, page](Step answer) { followOrShow(page, answer); });
        }
    });
    wireBack(page);
    pushPage(page);
}

// Lists the other choosable factors as links. Back returns to the step the user came from, with
// nothing sent or changed.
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
                    // The first pop removes this choice page and the second the factor page below
                    // it. From first page, password, choice, the stack returns to the first page,
                    // and the new factor's page goes on top of that; a failed send shows its error
                    // there.
                    popPage();
                    showFactor(currentPage(), kind, factor, offered);
                });
    }
    wireBack(page);
    pushPage(page);
}

// Reached when a step asks for a new password. The answer is followed like any other step, so a
// further factor can still come after it.
void AuthFlowView::pushNewPasswordPage() {
    auto* page = new AuthStepPage(QStringLiteral("Set a new password"),
                                  QStringLiteral("Choose a new password for your account."),
                                  QStringLiteral("Set password"));
    QLineEdit* password = page->addField(QStringLiteral("New password"), QLineEdit::Password);
    connect(page, &AuthStepPage::submitted, this, [this, page, password] {
        if (client_) {
            request<SignInStep>(page, client_->setNewPassword(password->text()),
                                [this, page](Step answer) { followOrShow(page, answer); });
        }
    });
    wireBack(page);
    pushPage(page);
}

// Shared by the pages that continue a sign-in already started. Unlike answerToPassword, it shows
// each refusal and never goes on to a sign-up.
void AuthFlowView::followOrShow(AuthStepPage* page, const Step& answer) {
    if (answer) {
        follow(page, *answer);
    } else {
        page->showError(answer.error().localizedDescription());
    }
}

// For pages where going back only means leaving the page. The provider's waiting page connects its
// own handler instead, since leaving it must also cancel the sign-in.
void AuthFlowView::wireBack(AuthStepPage* page) {
    connect(page, &AuthStepPage::backRequested, this, [this] { popPage(); });
}

}  // namespace velmo::entry
