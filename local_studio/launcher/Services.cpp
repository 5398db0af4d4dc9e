#include "local_studio/launcher/Services.h"

#include "local_studio/auth/OwnerOnlyFiles.h"
#include "local_studio/auth/PasswordOnlyAuthService.h"
#include "local_studio/auth/ServerIdentity.h"

#include "auth/ClerkFrontendClient.h"
#include "entry/StartupConfiguration.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <optional>

namespace velmo::local_studio {
namespace {

// Long enough that a script handed a token by `korvandel-local --services-only` can use it all day.
constexpr int kTokenLifetimeSeconds = 24 * 3600;

// Runs the event loop until the task has answered.
template <typename T>
T await(QCoro::Task<T>& task) {
    std::optional<T> answer;
    QEventLoop loop;
    auto continuation = task.then([&](T value) {
        answer.emplace(std::move(value));
        loop.quit();
    });
    if (!answer) {
        loop.exec();
    }
    return std::move(*answer);
}

// Configures `client` and waits until it has restored its state.
void load(auth::ClerkFrontendClient& client, const QString& publishableKey, const QString& bundleIdentifier) {
    QEventLoop loop;
    const QMetaObject::Connection loading =
        QObject::connect(&client, &auth::AuthClient::stateChanged, &loop, [&] {
            if (client.isLoaded()) {
                loop.quit();
            }
        });
    client.configure(publishableKey, entry::authenticationOptions(bundleIdentifier));
    if (!client.isLoaded()) {
        loop.exec();
    }
    QObject::disconnect(loading);
}

// The identity the stand-ins present, kept in `dataFolder`; none when it can be neither read nor made.
std::optional<loopback::ServerIdentity> identityIn(const QString& dataFolder) {
    // Earlier versions wrote a built-in test authority here for scripts to trust.
    QFile::remove(dataFolder + QStringLiteral("/ca.pem"));
    return makeOwnerOnlyFolder(dataFolder) ? ownServerIdentity(dataFolder) : std::nullopt;
}

// Without an identity the stand-ins present none, and no client can reach them.
loopback::ServerIdentity presentedOf(const std::optional<loopback::ServerIdentity>& identity) {
    return identity ? *identity : loopback::ServerIdentity{QSslCertificate(), QSslKey()};
}

// The application's clients in this process reach the stand-ins because they trust this certificate besides
// the system's authorities.
void trust(const QSslCertificate& certificate) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates({certificate});
    QSslConfiguration::setDefaultConfiguration(configuration);
}

}  // namespace

QString Services::dataFolderFor(const QString& bundleIdentifier) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           bundleIdentifier;
}

Services::Services(QString bundleIdentifier, const QString& dataFolder)
    : Services(std::move(bundleIdentifier), dataFolder, passwordOnlyAuth) {}

Services::Services(QString bundleIdentifier, const QString& dataFolder, const MakeAuthStandIn& makeAuth)
    : bundleIdentifier_(std::move(bundleIdentifier)),
      identity_(identityIn(dataFolder)),
      gateway_(dataFolder, presentedOf(identity_), [this](const QString& token) {
          return authService_ && authService_->acceptsSessionToken(token);
      }) {
    if (!identity_) {
        error_ = QStringLiteral("cannot keep the stand-ins' certificate in %1").arg(dataFolder);
        return;
    }
    trust(identity_->certificate);
    certificateFile_ = serverCertificateFile(dataFolder);
    if (!gateway_.error().isEmpty()) {
        error_ = gateway_.error();
        return;
    }
    password_ = ownerSecret(dataFolder + QStringLiteral("/secret"));
    if (password_.isEmpty()) {
        error_ = QStringLiteral("cannot keep the local password in %1").arg(dataFolder);
        return;
    }
    authService_ = makeAuth(*identity_, LocalAccount{userEmail, password_, kTokenLifetimeSeconds});
    const QJsonObject settings{
        {QStringLiteral("CFBundleIdentifier"), bundleIdentifier_},
        {QStringLiteral("CFBundleName"), QStringLiteral("Korvandel")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(VELMO_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("local")},
        {QStringLiteral("NativeAuthMode"), QStringLiteral("required")},
        {QStringLiteral("ClerkPublishableKey"), authService_->publishableKey()},
        {QStringLiteral("GenerationAPIBaseURL"), gateway_.baseURL().toString()},
    };
    if (!settings_.use(QJsonDocument(settings).toJson())) {
        error_ = QStringLiteral("cannot hold the bundle settings in memory");
    }
}

platform::Expected<auth::Done, QString> Services::signInLocalUser() {
    auth::ClerkFrontendClient client;
    load(client, authService_->publishableKey(), bundleIdentifier_);
    if (!client.user()) {
        // The client's own request time-out ends the wait if the stand-in never answers.
        auto signIn = client.signInWithPassword(userEmail, password_);
        const auto signedIn = await(signIn);
        if (!signedIn) {
            return platform::Unexpected(QStringLiteral("the stand-in refused it: ") +
                                        signedIn.error().localizedDescription());
        }
        if (signedIn.value().kind != auth::SignInStep::Kind::complete) {
            return platform::Unexpected(QStringLiteral("the stand-in asks for a further step"));
        }
    }
    // Signed in, but only in this client's memory: the application would not find it.
    if (const auto problem = client.credentialProblem()) {
        return platform::Unexpected(*problem);
    }
    return auth::Done{};
}

views::auth::OfferedSignIn Services::localSignIn() const {
    const QString password = password_;
    return {QStringLiteral("Sign in as ") + userEmail,
            [password](auth::AuthClient& client) { return client.signInWithPassword(userEmail, password); }};
}

std::optional<QString> Services::sessionToken() {
    if (const auto signedIn = signInLocalUser(); !signedIn) {
        std::fprintf(stderr, "local services: cannot sign the local user in: %s\n",
                     qPrintable(signedIn.error()));
        return std::nullopt;
    }
    auth::ClerkFrontendClient client;
    load(client, authService_->publishableKey(), bundleIdentifier_);
    const auto session = client.session();
    if (!session) {
        return std::nullopt;
    }
    auto asked = client.sessionToken(session->id, auth::TokenOptions{});
    const auto token = await(asked);
    if (!token || !token.value()) {
        return std::nullopt;
    }
    return *token.value();
}

}  // namespace velmo::local_studio
