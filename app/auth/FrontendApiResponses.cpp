/*
 * Turns the sign-in service's JSON answers into the client's own types. Nothing is remembered
 * between calls: each result follows from the arguments alone. Optional details such as names fall
 * back to empty text, while a missing identifier or an unknown step or field makes the reader
 * return nothing or an empty state, so callers must check for that. Small helpers pull out
 * strings, sessions and factors, and the public readers combine them. Error codes are judged by
 * their underscore-separated words, which lets an error answer be sorted into a lost sign-in or an
 * ordinary refusal.
 */
#include "auth/FrontendApiResponses.h"

#include "platform/JsonReaders.h"

#include <QJsonArray>

#include <algorithm>

namespace velmo::auth {

namespace {

// Only the id is required. Missing names become empty strings, and the primary address stays unset
// unless an entry of the address list carries the id the user object points to.
std::optional<AuthUser> readUser(const QJsonObject& user) {
    const auto id = platform::json::string(user.value(QStringLiteral("id")));
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    AuthUser result{*id, std::nullopt};
    result.firstName = platform::json::string(user.value(QStringLiteral("first_name"))).value_or(QString());
    result.lastName = platform::json::string(user.value(QStringLiteral("last_name"))).value_or(QString());
    result.imageURL =
        QUrl(platform::json::string(user.value(QStringLiteral("image_url"))).value_or(QString()));
    const auto primaryId = platform::json::string(user.value(QStringLiteral("primary_email_address_id")));
    if (!primaryId) {
        return result;
    }
    for (const QJsonValue& address : user.value(QStringLiteral("email_addresses")).toArray()) {
        const QJsonObject entry = address.toObject();
        // Both sides are optionals and `primaryId` is known to hold a value here, so an address
        // entry without an id cannot match by being empty as well.
        if (platform::json::string(entry.value(QStringLiteral("id"))) == primaryId) {
            result.primaryEmailAddress = platform::json::string(entry.value(QStringLiteral("email_address")));
        }
    }
    return result;
}

// Folds a value the reader cannot deliver into an empty string, so callers need a single isEmpty()
// test and cannot tell an absent text from an empty one.
QString text(const QJsonObject& object, const char* key) {
    return platform::json::string(object.value(QLatin1StringView(key))).value_or(QString());
}

// The session the client prefers among those in `status`: the preferred one, else the last active one.
std::optional<QJsonObject> chooseSession(const QJsonObject& client, const QString& preferredSessionId,
                                         const QString& status) {
    const QString lastActive = text(client, "last_active_session_id");
    std::optional<QJsonObject> chosen;
    // A client may hold several sessions, and one that is neither preferred nor last active is not
    // chosen, even when it is the only one with the wanted status.
    for (const QJsonValue& value : client.value(QStringLiteral("sessions")).toArray()) {
        const QJsonObject session = value.toObject();
        const QString id = text(session, "id");
        // Skipping empty ids matters for the comparison below: an empty preferred id or an absent
        // last active id would otherwise match a session without an id.
        if (text(session, "status") != status || id.isEmpty()) {
            continue;
        }
        // The preferred session replaces an earlier choice, while the last active one only fills a
        // gap, so list order does not matter. With s2 preferred and s1 last active, [s1, s2] takes
        // s1 and then s2, and [s2, s1] takes s2 and passes over s1.
        if (id == preferredSessionId || (!chosen && id == lastActive)) {
            chosen = session;
        }
    }
    return chosen;
}

// The words of a code, "session_not_found" → {"session", "not", "found"}.
QStringList codeWords(const QString& code) {
    return code.split(QLatin1Char('_'), Qt::SkipEmptyParts);
}

// Whether the words of a code say that what they name is over: revoked, expired, ended, removed, replaced,
// not found or invalid.
bool saysGone(const QStringList& words) {
    static const QStringList verdicts{QStringLiteral("revoked"),  QStringLiteral("expired"),
                                      QStringLiteral("ended"),    QStringLiteral("removed"),
                                      QStringLiteral("replaced"), QStringLiteral("invalid")};
    for (qsizetype index = 0; index < words.size(); ++index) {
        // Whole words are compared, so "not" counts only when "found" follows directly.
        // QStringList::value() gives an empty string past the end, which lets a code ending in
        // "not" fall through without an index check.
        if (verdicts.contains(words[index]) ||
            (words[index] == QStringLiteral("not") && words.value(index + 1) == QStringLiteral("found"))) {
            return true;
        }
    }
    return false;
}

// A factor whose strategy this client does not know is dropped here. The target is the e-mail
// address id if there is one, else the phone number id, and stays empty for a factor that has
// neither.
std::optional<SignInFactor> readFactor(const QJsonObject& factor) {
    const auto strategy = factorStrategyFromName(text(factor, "strategy"));
    if (!strategy) {
        return std::nullopt;
    }
    QString target = text(factor, "email_address_id");
    if (target.isEmpty()) {
        target = text(factor, "phone_number_id");
    }
    return SignInFactor{*strategy, text(factor, "safe_identifier"), target};
}

// Keeps the service's order and leaves out unknown factors. A value that is no array gives an
// empty list, which readSignInStep treats as a step that cannot be continued.
QList<SignInFactor> readFactors(const QJsonValue& list) {
    QList<SignInFactor> factors;
    for (const QJsonValue& value : list.toArray()) {
        if (const auto factor = readFactor(value.toObject())) {
            factors.append(*factor);
        }
    }
    return factors;
}

// "oauth_google" → "Google", for an entry that names no provider.
QString providerNameFromStrategy(const QString& strategy) {
    // Without an underscore indexOf() gives -1, so mid(0) keeps the whole text. Only the first
    // underscore ends the prefix: "oauth_linked_in" becomes "linked_in", then "linked in", then
    // "Linked in".
    QString name = strategy.mid(strategy.indexOf(QLatin1Char('_')) + 1);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    // A strategy of just "oauth_" leaves nothing after the prefix, and name[0] must not be touched
    // on an empty string.
    if (!name.isEmpty()) {
        name[0] = name[0].toUpper();
    }
    return name;
}

}  // namespace

// "authentication_invalid" is compared as a whole because it lacks the word "client". Other codes
// need that word together with a verdict, as in "client_not_found".
bool saysClientIsGone(const QString& code) {
    const QStringList words = codeWords(code);
    return code == QStringLiteral("authentication_invalid") ||
           (words.contains(QStringLiteral("client")) && saysGone(words));
}

// Wider than saysClientIsGone: losing the client loses its sessions too, so "client_not_found" and
// "session_expired" both count, while "session_exists" has no verdict word and does not.
bool saysSignInIsGone(const QString& code) {
    const QStringList words = codeWords(code);
    return saysClientIsGone(code) || (words.contains(QStringLiteral("session")) && saysGone(words));
}

// The result holds either a user with an active session, or a pending session, or nothing, but not
// a mix. An active session wins over a pending one, and if its user cannot be read the state is
// empty without looking at pending sessions.
ClientState readClientState(const QJsonValue& client, const QString& preferredSessionId) {
    const QJsonObject object = client.toObject();
    if (const auto active = chooseSession(object, preferredSessionId, QStringLiteral("active"))) {
        const auto user = readUser(active->value(QStringLiteral("user")).toObject());
        if (!user) {
            return {};
        }
        return ClientState{user, AuthSession{text(*active, "id")}, std::nullopt};
    }
    const auto pending = chooseSession(object, preferredSessionId, QStringLiteral("pending"));
    if (!pending) {
        return {};
    }
    const auto user = readUser(pending->value(QStringLiteral("user")).toObject());
    // Only the first task is reported. On an empty array first() gives an undefined value, which
    // ends up as an empty key and so as an empty state below.
    const QString task = text(pending->value(QStringLiteral("tasks")).toArray().first().toObject(), "key");
    if (!user || task.isEmpty()) {
        return {};
    }
    return ClientState{std::nullopt, std::nullopt, PendingSession{text(*pending, "id"), *user, task}};
}

// The order of the checks decides the kind: 429 and 5xx are judged by status alone, whatever the
// body holds, then a body without the service's error list is set apart, and only then does the
// code count.
AuthError refusalError(int status, const QJsonDocument& body) {
    const QJsonArray errors = body.object().value(QStringLiteral("errors")).toArray();
    const bool fromService = body.isObject() && !errors.isEmpty() && errors.first().isObject();
    const QJsonObject first = errors.first().toObject();
    QString description = text(first, "long_message");
    if (description.isEmpty()) {
        description = text(first, "message");
    }
    const QString code = text(first, "code");
    const QString parameter = text(first.value(QStringLiteral("meta")).toObject(), "param_name");
    // The service's own description is preferred, and the fallback text with the status number is
    // used only when both message fields are empty. Code and parameter are passed on in either
    // case.
    const auto withText = [&](AuthError::Kind kind, const QString& fallback) {
        return AuthError(kind, description.isEmpty() ? fallback.arg(status) : description, code, parameter);
    };
    if (status == 429) {
        return withText(AuthError::Kind::rateLimited,
                        QStringLiteral("The sign-in service asks to wait a moment before trying again."));
    }
    if (status >= 500) {
        return withText(AuthError::Kind::unavailable,
                        QStringLiteral("The sign-in service is having trouble right now (HTTP %1)."));
    }
    if (!fromService) {
        return AuthError(
            AuthError::Kind::invalidResponse,
            QStringLiteral("Something other than the sign-in service answered (HTTP %1).").arg(status));
    }
    // A 401 with "session_expired" becomes notSignedIn, whereas a 422 with a code that has no
    // verdict word stays refused. Outside 400 to 499 the code is not consulted.
    const bool invalid = status >= 400 && status <= 499 && saysSignInIsGone(code);
    return withText(invalid ? AuthError::Kind::notSignedIn : AuthError::Kind::refused,
                    QStringLiteral("The sign-in service refused the request (HTTP %1)."));
}

// The id must be non-empty, but the status only has to be present. The whole response object
// travels along with the extracted fields, and the created session id is empty when the answer
// names none.
std::optional<Attempt> readAttempt(const QJsonObject& body) {
    const QJsonObject response = body.value(QStringLiteral("response")).toObject();
    const auto id = platform::json::string(response.value(QStringLiteral("id")));
    const auto status = platform::json::string(response.value(QStringLiteral("status")));
    if (!id || id->isEmpty() || !status) {
        return std::nullopt;
    }
    return Attempt{*id, *status, text(response, "created_session_id"), response};
}

std::optional<SignInStep> readSignInStep(const QJsonObject& signIn) {
    const QString status = text(signIn, "status");
    SignInStep step;
    if (status == QStringLiteral("complete")) {
        step.kind = SignInStep::Kind::complete;
    } else if (status == QStringLiteral("needs_first_factor")) {
        step.kind = SignInStep::Kind::firstFactor;
        step.factors = readFactors(signIn.value(QStringLiteral("supported_first_factors")));
    } else if (status == QStringLiteral("needs_second_factor") ||
               status == QStringLiteral("needs_client_trust")) {
        // Client trust is answered with the second factors too, so both statuses read the same
        // list and differ only in the kind.
        step.kind = status == QStringLiteral("needs_client_trust") ? SignInStep::Kind::clientTrust
                                                                   : SignInStep::Kind::secondFactor;
        step.factors = readFactors(signIn.value(QStringLiteral("supported_second_factors")));
    } else if (status == QStringLiteral("needs_new_password")) {
        step.kind = SignInStep::Kind::newPassword;
    } else {
        return std::nullopt;
    }
    if (step.kind != SignInStep::Kind::complete && step.kind != SignInStep::Kind::newPassword &&
        step.factors.isEmpty()) {
        // A step that offers nothing this client can answer cannot be continued here.
        return std::nullopt;
    }
    return step;
}

AuthEnvironment readEnvironment(const QJsonObject& environment, const QStringList& providerOrder) {
    const QJsonObject userSettings = environment.value(QStringLiteral("user_settings")).toObject();
    const QJsonObject social = userSettings.value(QStringLiteral("social")).toObject();
    QStringList keys;
    // Providers named in `providerOrder` come first, in that order and once each, and the
    // remaining keys follow in the sorted order of QJsonObject::keys(). With the order [google,
    // apple] and the keys apple, github and google, the result is google, apple, github.
    for (const QString& key : providerOrder) {
        if (social.contains(key) && !keys.contains(key)) {
            keys.append(key);
        }
    }
    for (const QString& key : social.keys()) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    // `absent` is the answer for a flag that is not given, so each caller decides which way
    // silence counts: a provider must be enabled explicitly, but is hidden only by an explicit
    // "not_selectable", "deprecated" or a false "authenticatable".
    const auto flag = [](const QJsonObject& object, const char* key, bool absent) {
        return platform::json::boolean(object.value(QLatin1StringView(key))).value_or(absent);
    };
    AuthEnvironment result;
    for (const QString& key : keys) {
        const QJsonObject settings = social.value(key).toObject();
        // An entry without a strategy is known by its key, so the "oauth_" test below applies to
        // the key in that case.
        const QString strategy = text(settings, "strategy").isEmpty() ? key : text(settings, "strategy");
        const bool offered = flag(settings, "enabled", false) && flag(settings, "authenticatable", true) &&
                             !flag(settings, "not_selectable", false) && !flag(settings, "deprecated", false);
        if (!offered || !strategy.startsWith(QStringLiteral("oauth_"))) {
            continue;
        }
        const QString name = text(settings, "name");
        result.socialProviders.append(
            SocialProvider{strategy, name.isEmpty() ? providerNameFromStrategy(strategy) : name});
    }
    const QJsonObject attributes = userSettings.value(QStringLiteral("attributes")).toObject();
    const auto identifies = [&](const char* attribute) {
        const QJsonObject settings = attributes.value(QLatin1StringView(attribute)).toObject();
        return flag(settings, "enabled", false) && flag(settings, "used_for_first_factor", false);
    };
    result.usernameSignIn = identifies("username");
    result.phoneNumberSignIn = identifies("phone_number");
    // A sign-in code, and the reset that works with one, only where the address may be proven by e-mail
    // code; an environment that lists no first factors for the address says nothing against them.
    const QJsonObject email = attributes.value(QStringLiteral("email_address")).toObject();
    // Without the list, both members keep the defaults of AuthEnvironment. A list that is present
    // but lacks "email_code" turns off both the code and the reset.
    if (email.contains(QStringLiteral("first_factors"))) {
        const QJsonArray factors = email.value(QStringLiteral("first_factors")).toArray();
        result.emailCodeSignIn = factors.contains(QStringLiteral("email_code"));
        result.passwordReset = result.emailCodeSignIn;
    }
    // "restricted" (invitations only) and "waitlist" take no sign-up from here.
    const QString signUpMode = text(userSettings.value(QStringLiteral("sign_up")).toObject(), "mode");
    // An absent mode counts as open, while any value other than "public" closes sign-up, including
    // modes not known here.
    result.signUps = signUpMode.isEmpty() || signUpMode == QStringLiteral("public");
    const QJsonObject display = environment.value(QStringLiteral("display_config")).toObject();
    // Only the service's web pages are linked: any other scheme could start a program on this computer.
    const auto webPage = [&](const char* key) {
        const QUrl url(text(display, key));
        return url.isValid() && url.scheme() == QStringLiteral("https") ? url : QUrl();
    };
    result.termsURL = webPage("terms_url");
    result.privacyPolicyURL = webPage("privacy_policy_url");
    return result;
}

// One unknown field rejects the whole answer, since a form built from the rest could not complete
// the sign-up. No value therefore means "cannot be finished here", while an empty list means
// nothing is missing.
std::optional<QList<SignUpField>> readMissingSignUpFields(const QJsonObject& signUp) {
    QList<SignUpField> missing;
    for (const QJsonValue& value : signUp.value(QStringLiteral("missing_fields")).toArray()) {
        const auto field = signUpFieldFromName(value.toString());
        if (!field) {
            return std::nullopt;
        }
        missing.append(*field);
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first. It also
    // makes the order independent of how the service listed the fields.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

}  // namespace velmo::auth
