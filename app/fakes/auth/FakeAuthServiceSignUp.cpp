// The fake authentication service's sign-ups: the details an instance requires, their codes, and the social
// sign-ups that continue as sign-ups.

#include "fakes/auth/FakeAuthService.h"

#include <QUrlQuery>

namespace velmo::auth::fake {

namespace {

// The details a sign-up takes, by the service's field names, in its order.
const QStringList signUpDetailNames{QStringLiteral("username"), QStringLiteral("first_name"),
                                    QStringLiteral("last_name"), QStringLiteral("phone_number"),
                                    QStringLiteral("legal_accepted")};

}  // namespace

// Stores the details the form carries and gives back a refusal, or nothing when all were taken.
// The username comes first in signUpDetailNames, so a taken one refuses the request before any
// other detail of it is stored.
std::optional<Response> AuthService::takeSignUpDetails(SignUpRecord& signUp,
                                                       const RecordedRequest& request) const {
    const QUrlQuery form(QString::fromLatin1(request.body));
    for (const QString& name : signUpDetailNames) {
        // An absent field keeps its earlier value, so an update may send just what changed. A
        // field sent empty still counts as sent: an empty phone_number clears the stored number,
        // which then no longer waits for verification.
        if (!form.hasQueryItem(name)) {
            continue;
        }
        const QString value = form.queryItemValue(name, QUrl::FullyDecoded);
        if (name == QStringLiteral("username")) {
            for (const Account& account : accounts_) {
                if (account.username == value) {
                    return refusal(422, QStringLiteral("form_identifier_exists"),
                                   QStringLiteral("That username is taken. Please try another."),
                                   QStringLiteral("username"));
                }
            }
        }
        // A verification belongs to the number it was made for, so a different number drops it
        // together with the code prepared for the old one; the same number sent again keeps both.
        // The comparison has to come before the insert below, which overwrites the old value.
        if (name == QStringLiteral("phone_number") && signUp.details.value(name) != value) {
            signUp.phoneVerified = false;
            signUp.prepared.removeAll(QStringLiteral("phone_code"));
        }
        signUp.details.insert(name, value);
    }
    return std::nullopt;
}

// Keeps the order of requiredSignUpFields. A field never sent reads as empty from the details and
// so is missing; legal_accepted sent as "false" is missing too, since just "true" counts.
QStringList AuthService::missingSignUpFields(const SignUpRecord& signUp) const {
    QStringList missing;
    for (const QString& name : requiredSignUpFields) {
        const QString value = signUp.details.value(name);
        if (value.isEmpty() ||
            (name == QStringLiteral("legal_accepted") && value != QStringLiteral("true"))) {
            missing.append(name);
        }
    }
    return missing;
}

// The email address needs verifying in every sign-up. A phone number needs it once given, even
// where requiredSignUpFields does not ask for one, so an optional number holds the sign-up open
// until its code is accepted or the number is cleared.
QStringList AuthService::unverifiedSignUpFields(const SignUpRecord& signUp) const {
    QStringList unverified;
    if (!signUp.emailVerified) {
        unverified.append(QStringLiteral("email_address"));
    }
    if (!signUp.details.value(QStringLiteral("phone_number")).isEmpty() && !signUp.phoneVerified) {
        unverified.append(QStringLiteral("phone_number"));
    }
    return unverified;
}

// Ends the accepted requests of createSignUp and signUpStep: with nothing missing or unverified it
// turns the record into an account and a session, otherwise it reports what is outstanding. The
// check runs on each call, so even a reload can complete a sign-up, as after openEmailLink.
QJsonObject AuthService::signUpAnswer(ClientRecord& client) {
    SignUpRecord& signUp = client.signUp;
    const QStringList missing = missingSignUpFields(signUp);
    const QStringList unverified = unverifiedSignUpFields(signUp);
    if (missing.isEmpty() && unverified.isEmpty()) {
        addAccount(signUp.email, signUp.password);
        Account& account = accounts_.last();
        account.username = signUp.details.value(QStringLiteral("username"));
        account.firstName = signUp.details.value(QStringLiteral("first_name"));
        account.lastName = signUp.details.value(QStringLiteral("last_name"));
        // signUp refers into client, so the id is copied and fromProvider read before
        // client.signUp is reset; afterwards both would be gone.
        const QString id = signUp.id;
        if (signUp.fromProvider) {
            client.signIn = {};
        }
        client.signUp = {};
        client.trustedAccounts.append(accounts_.size() - 1);
        return startSession(client, accounts_.size() - 1, id);
    }
    const auto textOrNull = [](const QString& text) {
        return text.isEmpty() ? QJsonValue() : QJsonValue(text);
    };
    // The status is the same whether details or verifications are outstanding. With just a
    // username required and given, and the email address not yet verified, missing_fields is empty
    // and unverified_fields holds email_address.
    return QJsonObject{
        {QStringLiteral("object"), QStringLiteral("sign_up")},
        {QStringLiteral("id"), signUp.id},
        {QStringLiteral("status"), QStringLiteral("missing_requirements")},
        {QStringLiteral("email_address"), signUp.email},
        {QStringLiteral("phone_number"), textOrNull(signUp.details.value(QStringLiteral("phone_number")))},
        {QStringLiteral("username"), textOrNull(signUp.details.value(QStringLiteral("username")))},
        {QStringLiteral("required_fields"), QJsonArray::fromStringList(requiredSignUpFields)},
        {QStringLiteral("missing_fields"), QJsonArray::fromStringList(missing)},
        {QStringLiteral("unverified_fields"), QJsonArray::fromStringList(unverified)},
        {QStringLiteral("verifications"),
         QJsonObject{
             {QStringLiteral("email_address"),
              QJsonObject{
                  {QStringLiteral("status"),
                   signUp.emailVerified ? QStringLiteral("verified") : QStringLiteral("unverified")},
                  {QStringLiteral("strategy"), signUp.prepared.contains(emailVerificationStrategy)
                                                   ? QJsonValue(emailVerificationStrategy)
                                                   : QJsonValue()},
                  {QStringLiteral("supported_strategies"), QJsonArray{emailVerificationStrategy}}}}}}};
}

// Marks the address verified for the first client whose sign-up has this email and a prepared
// link; false means there is none. The account is not made here but by that client's next
// signUpAnswer, for example on a reload.
bool AuthService::openEmailLink(const QString& email) {
    for (ClientRecord& client : clients_) {
        if (client.signUp.email == email && client.signUp.prepared.contains(QStringLiteral("email_link"))) {
            client.signUp.emailVerified = true;
            return true;
        }
    }
    return false;
}

Response AuthService::createSignUp(const RecordedRequest& request) {
    return withClient(request, [this, request](ClientRecord& client) -> Answer {
        // The number rises before any check, so a refused request uses one up too: if the first is
        // refused, the next gets sua_2.
        const QString id = QStringLiteral("sua_") + QString::number(++signUpCount_);
        if (field(request, QStringLiteral("transfer")) == QStringLiteral("true")) {
            // A social sign-in whose provider account has none here yet becomes a new account, once the
            // client that began it came back with its nonce.
            if (!client.signIn.verdictVisible || client.signIn.providerEmail.isEmpty() ||
                accountFor(client.signIn.providerEmail) >= 0) {
                return refusal(400, QStringLiteral("transfer_invalid"),
                               QStringLiteral("Nothing to transfer."));
            }
            // The provider's address is taken as verified, so with no required fields this very
            // request ends in a session. Otherwise the record waits for an update: details sent
            // along with the transfer are not read.
            client.signUp = SignUpRecord{id, client.signIn.providerEmail};
            client.signUp.emailVerified = true;
            client.signUp.fromProvider = true;
            return signUpAnswer(client);
        }
        const QString email = field(request, QStringLiteral("email_address"));
        if (accountFor(email) >= 0) {
            return refusal(422, QStringLiteral("form_identifier_exists"),
                           QStringLiteral("That email address is taken."), QStringLiteral("email_address"));
        }
        // The new record replaces the client's former sign-up before its details are checked, so
        // it stays, without details, when the username is refused.
        client.signUp = SignUpRecord{id, email, field(request, QStringLiteral("password"))};
        if (auto refused = takeSignUpDetails(client.signUp, request)) {
            return *refused;
        }
        return signUpAnswer(client);
    });
}

Response AuthService::signUpStep(const RecordedRequest& request, const QString& signUpId,
                                 const QString& action) {
    return withClient(request, [this, request, signUpId, action](ClientRecord& client) -> Answer {
        SignUpRecord& signUp = client.signUp;
        // A client holds one sign-up at a time. A newer or a completed one replaces the record, so
        // a step with the older id ends here.
        if (signUp.id != signUpId) {
            return refusal(404, QStringLiteral("resource_not_found"), QStringLiteral("No such sign-up."));
        }
        const QString strategy = field(request, QStringLiteral("strategy"));
        if (action == QStringLiteral("update")) {
            if (auto refused = takeSignUpDetails(signUp, request)) {
                return *refused;
            }
            return signUpAnswer(client);
        }
        if (action == QStringLiteral("reload")) {
            return signUpAnswer(client);
        }
        const bool phone = strategy == QStringLiteral("phone_code");
        // Update and reload returned above, as they need no strategy. A phone step passes whatever
        // emailVerificationStrategy is, while an email step must name exactly that one.
        if (!phone && strategy != emailVerificationStrategy) {
            return refusal(422, QStringLiteral("verification_strategy_invalid"),
                           QStringLiteral("This instance does not verify addresses that way."),
                           QStringLiteral("strategy"));
        }
        if (strategy == QStringLiteral("email_link") && action == QStringLiteral("prepare_verification") &&
            !isAllowedRedirect(field(request, QStringLiteral("redirect_url")))) {
            return refusal(422, QStringLiteral("form_param_value_invalid"),
                           QStringLiteral("The redirect URL is not allowed for this instance."),
                           QStringLiteral("redirect_url"));
        }
        // Each prepare counts as one more message, even when repeated, and adds the strategy
        // again; an attempt needs it in the list.
        if (action == QStringLiteral("prepare_verification")) {
            (phone ? textsSent : emailsSent) += 1;
            signUp.prepared.append(strategy);
            return signUpAnswer(client);
        }
        // attempt_verification: a link is opened, not answered with a code.
        if (strategy == QStringLiteral("email_link") || !signUp.prepared.contains(strategy) ||
            !codeAccepted(field(request, QStringLiteral("code")))) {
            // An unprepared strategy gets the same answer as a wrong code. That includes
            // phone_code after a change of number, until it is prepared again.
            return refusal(422, QStringLiteral("form_code_incorrect"), QStringLiteral("Incorrect code"),
                           QStringLiteral("code"));
        }
        (phone ? signUp.phoneVerified : signUp.emailVerified) = true;
        return signUpAnswer(client);
    });
}

}  // namespace velmo::auth::fake
