#include "LocalServices.h"

#include "auth/ClerkFrontendClient.h"
#include "entry/StartupConfiguration.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <optional>

namespace velmo::tools::local {

LocalServices::LocalServices(QString bundleIdentifier) : bundleIdentifier_(std::move(bundleIdentifier)) {
    authService_.addAccount(userEmail, userPassword);
    const QJsonObject settings{
        {QStringLiteral("CFBundleIdentifier"), bundleIdentifier_},
        {QStringLiteral("CFBundleName"), QStringLiteral("Korvandel")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(VELMO_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("local")},
        {QStringLiteral("NativeAuthMode"), QStringLiteral("required")},
        {QStringLiteral("ClerkPublishableKey"), authService_.publishableKey()},
        {QStringLiteral("GenerationAPIBaseURL"), gateway_.baseURL().toString()},
    };
    ready_ = settings_.use(QJsonDocument(settings).toJson());
}

bool LocalServices::signInLocalUser() {
    auth::ClerkFrontendClient client;
    QEventLoop loop;
    const QMetaObject::Connection loading =
        QObject::connect(&client, &auth::AuthClient::stateChanged, &loop, [&] {
            if (client.isLoaded()) {
                loop.quit();
            }
        });
    client.configure(authService_.publishableKey(), entry::authenticationOptions(bundleIdentifier_));
    // If the client loaded during configure, quit() came before exec() and had no effect, so
    // entering the loop now could wait for ever.
    if (!client.isLoaded()) {
        loop.exec();
    }
    // Left connected, a later state change could end the second wait early, with signedIn still
    // empty when it is read below.
    QObject::disconnect(loading);
    if (client.user()) {
        return true;
    }
    // The client's own request time-out ends the wait if the stand-in never answers.
    std::optional<platform::Expected<auth::SignInStep, auth::AuthError>> signedIn;
    auto signIn = client.signInWithPassword(userEmail, userPassword);
    auto continuation = signIn.then([&](platform::Expected<auth::SignInStep, auth::AuthError> answer) {
        signedIn.emplace(std::move(answer));
        loop.quit();
    });
    if (!signedIn) {
        loop.exec();
    }
    // The star opens the optional, which is set by now; the negation asks whether the answer in it
    // is an error.
    if (!*signedIn) {
        std::fprintf(stderr, "local services: the local sign-in failed: %s\n",
                     qPrintable(signedIn->error().localizedDescription()));
        return false;
    }
    if (signedIn->value().kind != auth::SignInStep::Kind::complete) {
        std::fprintf(stderr, "local services: the local sign-in asks for a further step\n");
        return false;
    }
    return true;
}

}  // namespace velmo::tools::local
