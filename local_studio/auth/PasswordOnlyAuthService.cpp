#include "local_studio/auth/PasswordOnlyAuthService.h"

namespace velmo::local_studio {
namespace {

// Its requests are a few hundred bytes of form fields; its one client makes a handful of connections.
constexpr qsizetype kFormBodyLimit = 64 * 1024;
constexpr loopback::ConnectionLimits kConnectionLimits{16, std::chrono::seconds(30)};

}  // namespace

void servePasswordOnly(auth::fake::AuthService& service, const QString& email, const QString& password,
                       int tokenLifetimeSeconds) {
    service.limitServer({kFormBodyLimit, kConnectionLimits, false});
    service.tokenLifetimeSeconds = tokenLifetimeSeconds;
    service.addAccount(email, password);
    service.acceptsCodes = false;
    // The local account signs in from this computer only: there is no other one to tell it from.
    service.clientTrust = false;
}

}  // namespace velmo::local_studio
