#pragma once

// Where a user manages their account on the web: the authentication service's account portal of the instance
// the publishable key names. The portal lives beside the instance's frontend API host: "clerk.<domain>"
// becomes "accounts.<domain>", and a development instance's "<name>.clerk.accounts.dev" becomes
// "<name>.accounts.dev"; any other host (a proxy of our own) serves the portal itself.

#include <QString>
#include <QUrl>

#include <optional>

namespace velmo::views::account {

// The portal's page of the signed-in user; none for a key that names no instance.
std::optional<QUrl> accountPageURL(const QString& publishableKey);

}  // namespace velmo::views::account
