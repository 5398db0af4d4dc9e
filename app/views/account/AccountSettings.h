#pragma once

// What the account views work with from the application's settings: the publishable key (the account
// portal's instance, and the diagnostics' key), the options a reset configures the authentication client
// with again, and the gateway's base URL the diagnostics name. The entry reads them once, at start-up, and
// hands them in when it builds the account bar, so the views read no settings themselves.

#include "auth/AuthTypes.h"

#include <QString>
#include <QUrl>

namespace velmo::views::account {

struct AccountSettings {
    QString publishableKey;
    velmo::auth::AuthOptions authenticationOptions;
    QUrl generationBaseURL;
};

}  // namespace velmo::views::account
