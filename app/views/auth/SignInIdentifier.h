#pragma once

// What the first sign-in step may send as the account's identifier. An account is looked up by an e-mail
// address, or by a username or phone number where the instance signs in with those; a new account is only
// ever made for a well-formed e-mail address. So text typed into the wrong field (a password after the
// address, a password alone) is caught here and never leaves the computer as an address.
//
// Thread: any (pure functions).

#include "auth/AuthTypes.h"

#include <QStringView>

namespace velmo::views::auth {

// An address of the usual form: a local part and a domain of at least two labels, its last all letters (two
// or more, or an "xn--" label), without blanks anywhere.
bool isWellFormedEmailAddress(QStringView text);

// Whether `text` may be sent to look up an account, given what the instance signs in with (none known: an
// e-mail address only).
bool mayIdentifyAnAccount(QStringView text, const velmo::auth::AuthEnvironment* environment);

}  // namespace velmo::views::auth
