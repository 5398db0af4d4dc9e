#pragma once

// What the account menu says about who is signed in: the identity shown as its section title and tooltip, and
// the five-line diagnostics text a user copies for support. The publishable key is cut after its first 14
// characters so the text never carries the whole key.

#include "auth/AuthTypes.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velmo::views::account {

// The primary e-mail address, else the user's identifier, else "Signed in".
QString accountIdentityText(const std::optional<velmo::auth::AuthUser>& user);

// "user: ", "email: ", "session: ", "gateway: ", "clerk key: " lines joined by line feeds, no trailing one;
// a missing value is "—". Characters of the key are counted as the user sees them, not as bytes.
QString diagnosticsText(const std::optional<velmo::auth::AuthUser>& user,
                        const std::optional<velmo::auth::AuthSession>& session, const QUrl& gatewayBaseURL,
                        const QString& publishableKey);

}  // namespace velmo::views::account
