// The authentication stand-in as another user's process on this computer meets it: it cannot read the local
// password, so it is a stranger like any on the network. Whatever it tries (a guessed password, the fixed
// code the tests' fake accepts in every code flow, a reset, a new account, a guessed client credential or
// session token), it ends up with no session and no token the gateway serves, while the local user still
// signs in.

#include "local_studio/launcher/Services.h"

#include "fakes/auth/FakeAuthService.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace velmo::local_studio {
namespace {

// A client of the authentication stand-in that knows no secret: it keeps the client credential it is given.
class Stranger {
public:
    explicit Stranger(const QString& publishableKey) {
        const QByteArray host = QByteArray::fromBase64(publishableKey.mid(8).toLatin1());
        base_ = QUrl(QStringLiteral("https://%1/v1").arg(QString::fromLatin1(host.chopped(1))));
    }

    struct Answer {
        int status = 0;
        QJsonObject body;
    };
    Answer call(const QByteArray& method, const QString& path,
                const QList<std::pair<QString, QString>>& form = {}) {
        QUrl url(base_.toString() + path);
        url.setQuery(QStringLiteral("_is_native=1"));
        QNetworkRequest request(url);
        if (!credential.isEmpty()) {
            request.setRawHeader("Authorization", credential);
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        QUrlQuery fields;
        for (const auto& [name, value] : form) {
            fields.addQueryItem(name, value);
        }
        std::unique_ptr<QNetworkReply> reply(
            session_.sendCustomRequest(request, method, fields.toString(QUrl::FullyEncoded).toLatin1()));
        EXPECT_TRUE(QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10'000));
        if (reply->hasRawHeader("Authorization")) {
            credential = reply->rawHeader("Authorization");
        }
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }
    // A sign-in attempt of the local account, and its id.
    QString beginSignIn(const QString& email) {
        const Answer answer =
            call("POST", QStringLiteral("/client/sign_ins"), {{QStringLiteral("identifier"), email}});
        return answer.body.value(QStringLiteral("response"))
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }
    // Its client's sessions, as the service reports them.
    qsizetype sessions() {
        const Answer answer = call("GET", QStringLiteral("/client"));
        return answer.body.value(QStringLiteral("client"))
            .toObject()
            .value(QStringLiteral("sessions"))
            .toArray()
            .size();
    }

    QByteArray credential;

private:
    QUrl base_;
    QNetworkAccessManager session_;
};

TEST(OtherUsers, AnotherUsersProcessGetsNoSessionAndNoTokenWhateverItTries) {
    QTemporaryDir home;
    Services services(QStringLiteral("com.example.otherusers"), home.path() + QStringLiteral("/studio"));
    ASSERT_TRUE(services.isReady()) << services.error().toStdString();
    // The local user is signed in: there is a session to steal.
    const auto ownToken = services.sessionToken();
    ASSERT_TRUE(ownToken.has_value());
    const QString email = Services::userEmail;
    const QString fixedCode = auth::fake::AuthService::emailCode;
    const QString session = QStringLiteral("sess_1");

    using Attempt = std::function<int(Stranger&)>;
    const auto codeFlow = [&](const char* strategy) {
        return [&, strategy](Stranger& stranger) {
            const QString signIn = QStringLiteral("/client/sign_ins/") + stranger.beginSignIn(email);
            stranger.call("POST", signIn + QStringLiteral("/prepare_first_factor"),
                          {{QStringLiteral("strategy"), QString::fromLatin1(strategy)}});
            return stranger
                .call("POST", signIn + QStringLiteral("/attempt_first_factor"),
                      {{QStringLiteral("strategy"), QString::fromLatin1(strategy)},
                       {QStringLiteral("code"), fixedCode}})
                .status;
        };
    };
    struct Case {
        const char* name;
        Attempt attempt;
        int status;
    };
    const Case cases[] = {
        {"a guessed password",
         [&](Stranger& stranger) {
             return stranger
                 .call("POST", QStringLiteral("/client/sign_ins"),
                       {{QStringLiteral("strategy"), QStringLiteral("password")},
                        {QStringLiteral("identifier"), email},
                        {QStringLiteral("password"), QStringLiteral("0123456789abcdef")}})
                 .status;
         },
         422},
        {"the fixed e-mail code", codeFlow("email_code"), 422},
        {"a password reset with the fixed code", codeFlow("reset_password_email_code"), 422},
        {"a new account with the fixed code",
         [&](Stranger& stranger) {
             const Stranger::Answer signUp =
                 stranger.call("POST", QStringLiteral("/client/sign_ups"),
                               {{QStringLiteral("email_address"), QStringLiteral("intruder@example.com")},
                                {QStringLiteral("password"), QStringLiteral("intruder")}});
             const QString id = signUp.body.value(QStringLiteral("response"))
                                    .toObject()
                                    .value(QStringLiteral("id"))
                                    .toString();
             stranger.call("POST", QStringLiteral("/client/sign_ups/%1/prepare_verification").arg(id),
                           {{QStringLiteral("strategy"), QStringLiteral("email_code")}});
             return stranger
                 .call("POST", QStringLiteral("/client/sign_ups/%1/attempt_verification").arg(id),
                       {{QStringLiteral("strategy"), QStringLiteral("email_code")},
                        {QStringLiteral("code"), fixedCode}})
                 .status;
         },
         422},
        // A credential the service does not know reads as nobody signed in, as the real service answers.
        {"the local client's credential, guessed",
         [&](Stranger& stranger) {
             stranger.credential = "client_1.v1";
             const Stranger::Answer answer = stranger.call("GET", QStringLiteral("/client"));
             stranger.credential.clear();
             return answer.body.value(QStringLiteral("response")).isNull() ? answer.status : -1;
         },
         200},
        {"a token of the local user's session with its own client",
         [&](Stranger& stranger) {
             return stranger.call("POST", QStringLiteral("/client/sessions/%1/tokens").arg(session)).status;
         },
         401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stranger stranger(services.authService()->publishableKey());
        EXPECT_EQ(c.attempt(stranger), c.status);
        EXPECT_EQ(stranger.sessions(), 0);
        EXPECT_EQ(stranger.call("POST", QStringLiteral("/client/sessions/%1/tokens").arg(session)).status,
                  401);
    }
    // A token written in the service's own form, for the local session, is not one it issued.
    const QString payload = QString::fromLatin1(
        QJsonDocument(QJsonObject{{QStringLiteral("sid"), session}, {QStringLiteral("n"), 1}})
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_FALSE(services.authService()->acceptsSessionToken(ownToken->section(QLatin1Char('.'), 0, 0) +
                                                             QLatin1Char('.') + payload +
                                                             QStringLiteral(".signature")));
    // Meanwhile the local user's own token works, and the local user signs in again.
    EXPECT_TRUE(services.authService()->acceptsSessionToken(*ownToken));
    EXPECT_TRUE(services.signInLocalUser());
}

}  // namespace
}  // namespace velmo::local_studio
