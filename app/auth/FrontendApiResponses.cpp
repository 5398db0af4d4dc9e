#include "auth/FrontendApiResponses.h"

#include "platform/JsonReaders.h"

#include <QJsonArray>

namespace velmo::auth {

namespace {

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
        if (platform::json::string(entry.value(QStringLiteral("id"))) == primaryId) {
            result.primaryEmailAddress = platform::json::string(entry.value(QStringLiteral("email_address")));
        }
    }
    return result;
}

}  // namespace

ClientState readClientState(const QJsonValue& client, const QString& preferredSessionId) {
    const QJsonObject object = client.toObject();
    const QString lastActive =
        platform::json::string(object.value(QStringLiteral("last_active_session_id"))).value_or(QString());
    std::optional<QJsonObject> chosen;
    for (const QJsonValue& value : object.value(QStringLiteral("sessions")).toArray()) {
        const QJsonObject session = value.toObject();
        if (platform::json::string(session.value(QStringLiteral("status"))) != QStringLiteral("active")) {
            continue;
        }
        const QString id = platform::json::string(session.value(QStringLiteral("id"))).value_or(QString());
        if (id.isEmpty()) {
            continue;
        }
        if (id == preferredSessionId || (!chosen && id == lastActive)) {
            chosen = session;
        }
    }
    if (!chosen) {
        return {};
    }
    const auto user = readUser(chosen->value(QStringLiteral("user")).toObject());
    if (!user) {
        return {};
    }
    return ClientState{user, AuthSession{chosen->value(QStringLiteral("id")).toString()}};
}

AuthError refusalError(int status, const QJsonObject& body) {
    const QJsonObject first = body.value(QStringLiteral("errors")).toArray().first().toObject();
    QString text = platform::json::string(first.value(QStringLiteral("long_message"))).value_or(QString());
    if (text.isEmpty()) {
        text = platform::json::string(first.value(QStringLiteral("message"))).value_or(QString());
    }
    if (text.isEmpty()) {
        text = QStringLiteral("The sign-in service refused the request (HTTP %1).").arg(status);
    }
    const bool signInInvalid = status == 401 || status == 403;
    return AuthError(signInInvalid ? AuthError::Kind::notSignedIn : AuthError::Kind::refused, text);
}

std::optional<Attempt> readAttempt(const QJsonObject& body) {
    const QJsonObject response = body.value(QStringLiteral("response")).toObject();
    const auto id = platform::json::string(response.value(QStringLiteral("id")));
    const auto status = platform::json::string(response.value(QStringLiteral("status")));
    if (!id || id->isEmpty() || !status) {
        return std::nullopt;
    }
    return Attempt{
        *id, *status,
        platform::json::string(response.value(QStringLiteral("created_session_id"))).value_or(QString()),
        response};
}

}  // namespace velmo::auth
