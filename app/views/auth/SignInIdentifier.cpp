#include "views/auth/SignInIdentifier.h"

#include <QRegularExpression>

namespace velmo::views::auth {

bool isWellFormedEmailAddress(QStringView text) {
    // Local part: the printable characters addresses use; each domain label: letters, digits and inner
    // hyphens; the top-level label: letters only, or an internationalised "xn--" label.
    static const QRegularExpression form(QStringLiteral(
        "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]{1,64}@(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+"
        "(?:[A-Za-z]{2,63}|xn--[A-Za-z0-9-]{1,59})$"));
    return text.size() <= 254 && form.match(text.toString()).hasMatch() &&
           !text.contains(QStringLiteral(".."));
}

bool mayIdentifyAnAccount(QStringView text, const velmo::auth::AuthEnvironment* environment) {
    if (isWellFormedEmailAddress(text)) {
        return true;
    }
    if (!environment) {
        return false;
    }
    static const QRegularExpression username(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    static const QRegularExpression phoneNumber(QStringLiteral("^\\+[0-9]{6,15}$"));
    return (environment->usernameSignIn && username.match(text.toString()).hasMatch()) ||
           (environment->phoneNumberSignIn && phoneNumber.match(text.toString()).hasMatch());
}

}  // namespace velmo::views::auth
