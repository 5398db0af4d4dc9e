#pragma once

// What the account button writes about the signed-in user: the initials in its circle and the name at the top
// of its popover.

#include "auth/AuthTypes.h"

#include <QString>

#include <optional>

namespace velmo::views::account {

// The first letter of the first and of the last name, in capitals; without names, the first letter of the
// primary e-mail address; empty when there is neither. Letters are what the user sees as one character, so an
// accented or combined letter is never cut in two.
QString accountInitials(const std::optional<velmo::auth::AuthUser>& user);

// The first and last name joined by a space; empty without either.
QString accountFullName(const std::optional<velmo::auth::AuthUser>& user);

}  // namespace velmo::views::account
