/*
 * Maps sign-in factors to wording and chooses among the factors on offer, without keeping any
 * state. factorStepTexts and factorChoiceLabel switch over the strategy and use sentTo to name
 * where a code goes. factorSendsCode, choosableFactors and preferredFactor decide by strategy, and
 * the factors they return are copies that may outlive the offered list.
 */
#include "views/auth/AuthFactorTexts.h"

#include <algorithm>

namespace velmo::views::auth {

using velmo::auth::FactorStrategy;
using velmo::auth::SignInFactor;
using velmo::auth::SignInStep;

namespace {

// Without the fallback an empty identifier would leave the sentence "Enter the code we sent to .";
// with it the user reads "sent to your phone."
QString sentTo(const SignInFactor& factor, const QString& fallback) {
    return factor.safeIdentifier.isEmpty() ? fallback : factor.safeIdentifier;
}

}  // namespace

FactorStepTexts factorStepTexts(SignInStep::Kind kind, const SignInFactor& factor) {
    const QString code = QStringLiteral("Verification code");
    // The switch has no default label, so the compiler can warn when a strategy is added without a
    // case.
    switch (factor.strategy) {
        case FactorStrategy::password:
            return {QStringLiteral("Enter your password"), QStringLiteral("to continue to Korvandel"),
                    QStringLiteral("Password")};
        case FactorStrategy::totp:
            return {QStringLiteral("Two-step verification"),
                    QStringLiteral("Enter the code from your authenticator app."), QStringLiteral("Code")};
        case FactorStrategy::backupCode:
            return {QStringLiteral("Use a backup code"),
                    QStringLiteral("Enter one of the backup codes you saved when you set up two-step "
                                   "verification."),
                    QStringLiteral("Backup code")};
        case FactorStrategy::phoneCode:
            return {QStringLiteral("Check your phone"),
                    QStringLiteral("Enter the code we sent to ") +
                        sentTo(factor, QStringLiteral("your phone")) + QStringLiteral("."),
                    code};
        case FactorStrategy::resetPasswordEmailCode:
            return {QStringLiteral("Reset your password"),
                    QStringLiteral("Enter the code we sent to ") +
                        sentTo(factor, QStringLiteral("your email")) + QStringLiteral("."),
                    code};
        // Leaves the switch because the words for an emailed code also depend on the kind of step.
        case FactorStrategy::emailCode:
            break;
    }
    const QString address = sentTo(factor, QStringLiteral("your email"));
    // Only an emailed code gets the words for a new computer; for the other strategies a
    // clientTrust step has already returned the general texts above.
    if (kind == SignInStep::Kind::clientTrust) {
        return {
            QStringLiteral("Confirm it's you"),
            QStringLiteral("You're signing in on this computer for the first time. Enter the code we sent "
                           "to ") +
                address + QStringLiteral("."),
            code};
    }
    return {QStringLiteral("Check your email"),
            QStringLiteral("Enter the code we sent to ") + address + QStringLiteral("."), code};
}

QString factorChoiceLabel(const SignInFactor& factor) {
    switch (factor.strategy) {
        case FactorStrategy::password:
            return QStringLiteral("Password");
        case FactorStrategy::totp:
            return QStringLiteral("Authenticator app");
        case FactorStrategy::backupCode:
            return QStringLiteral("Backup code");
        case FactorStrategy::phoneCode:
            return QStringLiteral("Text message to ") + sentTo(factor, QStringLiteral("your phone"));
        case FactorStrategy::emailCode:
            return QStringLiteral("Email code to ") + sentTo(factor, QStringLiteral("your address"));
        // Breaks out to the last return, which also gives the function a value after the switch.
        // choosableFactors drops this strategy, so a list built from it does not show that label.
        case FactorStrategy::resetPasswordEmailCode:
            break;
    }
    return QStringLiteral("Reset password");
}

// showFactor asks this before it opens a page: on true it requests the code first, while password,
// totp and backupCode open their page at once.
bool factorSendsCode(FactorStrategy strategy) {
    return strategy == FactorStrategy::emailCode || strategy == FactorStrategy::phoneCode ||
           strategy == FactorStrategy::resetPasswordEmailCode;
}

// Keeps the offered order and leaves duplicates in; the result is empty when a password reset is
// all there is.
QList<SignInFactor> choosableFactors(const QList<SignInFactor>& offered) {
    QList<SignInFactor> choosable;
    std::copy_if(
        offered.begin(), offered.end(), std::back_inserter(choosable),
        [](const SignInFactor& factor) { return factor.strategy != FactorStrategy::resetPasswordEmailCode; });
    return choosable;
}

std::optional<SignInFactor> preferredFactor(SignInStep::Kind kind, const QList<SignInFactor>& offered) {
    // resetPasswordEmailCode stands in neither list, so an offer that holds nothing else gives no
    // factor, and the sign-in flow then reports that it cannot go on.
    const QList<FactorStrategy> order =
        kind == SignInStep::Kind::secondFactor
            ? QList<FactorStrategy>{FactorStrategy::totp, FactorStrategy::phoneCode,
                                    FactorStrategy::emailCode, FactorStrategy::backupCode}
            : QList<FactorStrategy>{FactorStrategy::emailCode, FactorStrategy::phoneCode,
                                    FactorStrategy::password, FactorStrategy::totp,
                                    FactorStrategy::backupCode};
    // The outer loop runs over the preferences, so they decide and not the order of the offer: for
    // a second factor, backupCode followed by totp gives totp. Among several factors of one
    // strategy the first offered wins.
    for (const FactorStrategy strategy : order) {
        for (const SignInFactor& factor : offered) {
            if (factor.strategy == strategy) {
                return factor;
            }
        }
    }
    return std::nullopt;
}

}  // namespace velmo::views::auth
