#pragma once

// The words of the sign-in steps that prove who someone is: what each factor's step is called and asks for,
// how a factor is named where the user chooses another one, and which of the factors the service offers a
// step starts with.
//
// Thread: any (pure functions).

#include "auth/AuthTypes.h"

#include <QList>
#include <QString>

namespace velmo::views::auth {

struct FactorStepTexts {
    QString title;
    QString subtitle;
    // The field's placeholder and accessible name.
    QString field;
};

FactorStepTexts factorStepTexts(velmo::auth::SignInStep::Kind kind, const velmo::auth::SignInFactor& factor);

// "Authenticator app", "Text message to +*******89" …
QString factorChoiceLabel(const velmo::auth::SignInFactor& factor);

// Whether the service must send a code before the step can be answered.
bool factorSendsCode(velmo::auth::FactorStrategy strategy);

// The factors a user may switch between in a step: all offered except the password reset, which has its
// own way in ("Forgot password?").
QList<velmo::auth::SignInFactor> choosableFactors(const QList<velmo::auth::SignInFactor>& offered);

// The factor a step starts with: for a second factor the authenticator app before a text message, an e-mail
// code and a backup code; for a new computer and a first factor a code by e-mail first. None when nothing
// offered can be used here.
std::optional<velmo::auth::SignInFactor> preferredFactor(velmo::auth::SignInStep::Kind kind,
                                                         const QList<velmo::auth::SignInFactor>& offered);

}  // namespace velmo::views::auth
