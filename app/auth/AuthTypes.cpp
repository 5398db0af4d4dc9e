#include "auth/AuthTypes.h"

#include <array>
#include <utility>

namespace velmo::auth {

namespace {

constexpr std::array<std::pair<FactorStrategy, const char*>, 6> strategyNames{{
    {FactorStrategy::password, "password"},
    {FactorStrategy::emailCode, "email_code"},
    {FactorStrategy::phoneCode, "phone_code"},
    {FactorStrategy::totp, "totp"},
    {FactorStrategy::backupCode, "backup_code"},
    {FactorStrategy::resetPasswordEmailCode, "reset_password_email_code"},
}};

}  // namespace

QString factorStrategyName(FactorStrategy strategy) {
    for (const auto& [known, name] : strategyNames) {
        if (known == strategy) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<FactorStrategy> factorStrategyFromName(QStringView name) {
    for (const auto& [strategy, known] : strategyNames) {
        if (name == QLatin1StringView(known)) {
            return strategy;
        }
    }
    return std::nullopt;
}

QString PendingSession::taskTitle() const {
    if (taskKey == QStringLiteral("choose-organization")) {
        return QStringLiteral("Choose an organization");
    }
    if (taskKey == QStringLiteral("reset-password")) {
        return QStringLiteral("Reset your password");
    }
    if (taskKey == QStringLiteral("setup-mfa")) {
        return QStringLiteral("Set up two-step verification");
    }
    return taskKey;
}

}  // namespace velmo::auth
