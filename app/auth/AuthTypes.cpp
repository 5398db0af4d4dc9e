/*
 * Translates between the application's enumerators and the strings the service uses, through
 * constant tables searched from the front. One table serves both directions for each enumeration,
 * so a name that is sent and a name that is read cannot drift apart. The same kind of search gives
 * an error its form field when the answer named none, and a pending task gets its words from a
 * chain of comparisons. Nothing here keeps state between calls.
 */
#include "auth/AuthTypes.h"

#include <array>
#include <utility>

namespace velmo::auth {

namespace {

// The size is written out, so it must grow with the entries: a row too few would leave a zeroed
// pair at the end, the first enumerator with a null name.
constexpr std::array<std::pair<FactorStrategy, const char*>, 6> strategyNames{{
    {FactorStrategy::password, "password"},
    {FactorStrategy::emailCode, "email_code"},
    {FactorStrategy::phoneCode, "phone_code"},
    {FactorStrategy::totp, "totp"},
    {FactorStrategy::backupCode, "backup_code"},
    {FactorStrategy::resetPasswordEmailCode, "reset_password_email_code"},
}};

constexpr std::array<std::pair<SignUpField, const char*>, 5> signUpFieldNames{{
    {SignUpField::username, "username"},
    {SignUpField::firstName, "first_name"},
    {SignUpField::lastName, "last_name"},
    {SignUpField::phoneNumber, "phone_number"},
    {SignUpField::legalAccepted, "legal_accepted"},
}};

// The field a refusal's code is about, for answers that do not name it.
constexpr std::array<std::pair<const char*, const char*>, 7> fieldOfCode{{
    {"form_password_incorrect", "password"},
    {"form_password_pwned", "password"},
    {"form_password_length_too_short", "password"},
    {"form_password_validation_failed", "password"},
    {"form_code_incorrect", "code"},
    {"verification_expired", "code"},
    {"form_identifier_not_found", "identifier"},
}};

// The service's name of `value` in `table`, and back.
template <typename Value, std::size_t size>
QString nameIn(const std::array<std::pair<Value, const char*>, size>& table, Value value) {
    for (const auto& [known, name] : table) {
        if (known == value) {
            return QString::fromLatin1(name);
        }
    }
    // An enumerator without a row compiles and ends here as an empty string, so a new one needs
    // its row too.
    return {};
}

template <typename Value, std::size_t size>
std::optional<Value> valueIn(const std::array<std::pair<Value, const char*>, size>& table, QStringView name) {
    for (const auto& [value, known] : table) {
        // The match is exact and case-sensitive: "totp" gives FactorStrategy::totp, "TOTP" gives
        // nothing.
        if (name == QLatin1StringView(known)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

QString factorStrategyName(FactorStrategy strategy) {
    return nameIn(strategyNames, strategy);
}

std::optional<FactorStrategy> factorStrategyFromName(QStringView name) {
    return valueIn(strategyNames, name);
}

QString signUpFieldName(SignUpField field) {
    return nameIn(signUpFieldNames, field);
}

std::optional<SignUpField> signUpFieldFromName(QStringView name) {
    return valueIn(signUpFieldNames, name);
}

QString AuthError::parameter() const {
    if (!parameter_.isEmpty()) {
        return parameter_;
    }
    // With no parameter stored, the code "verification_expired" yields "code"; a code outside the
    // table falls through to the empty string.
    for (const auto& [code, field] : fieldOfCode) {
        if (code_ == QLatin1StringView(code)) {
            return QString::fromLatin1(field);
        }
    }
    return {};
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
