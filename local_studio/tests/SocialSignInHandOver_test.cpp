// Social sign-in across two starts of the application, on the loopback stand-ins: the first start opens the
// provider's page in the browser (a stand-in that records the page), and the browser's return to the
// callback URL reaches it as a later start does, through the single-instance channel, which hands the URL
// over and ends. Only the callback with the nonce of the flow the first start began completes its sign-in.

#include "local_studio/launcher/Services.h"
#include "local_studio/tests/FakeAuthStandIn.h"

#include "entry/ApplicationInstance.h"
#include "entry/SignInGate.h"
#include "entry/SingleInstance.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

namespace velmo::local_studio {
namespace {

using entry::SignInGate;

TEST(LocalStudioSocialSignIn, TheCallbackHandedToASecondStartCompletesTheSignInInTheFirst) {
    QTemporaryDir dataFolder;
    FakeAuthStandIn* auth = nullptr;
    Services services(QStringLiteral("com.example.social-hand-over"), dataFolder.path(), fakeAuthInto(auth));
    ASSERT_TRUE(services.isReady());
    auth->service.enableProvider(QStringLiteral("oauth_google"), QStringLiteral("Google"));

    // The first start, as `runKorvandel` wires it: it holds the instance channel and takes later launches'
    // URLs.
    entry::SingleInstance first(services.bundleIdentifier());
    ASSERT_TRUE(first.claim({}));
    entry::ApplicationInstance application;
    QObject::connect(&first, &entry::SingleInstance::activationRequested, &application.window(),
                     [&application](const QStringList& urls) { application.activate(urls); });
    QList<QUrl> opened;
    application.authClient().setBrowserOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    application.show({});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return application.gate().state() == SignInGate::State::signedOut; }, 20'000));

    // The sign-in view's provider button starts the flow; the person signs in at the provider.
    auto signIn = application.authClient().signInWithProvider(QStringLiteral("oauth_google"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 20'000));
    const QUrl callback = auth->service.followBrowser(opened.first(), QStringLiteral("ada@example.com"));
    ASSERT_TRUE(callback.isValid());

    // A later start with a callback whose nonce the service never gave this sign-in hands it over and
    // changes nothing.
    QUrl foreign = callback;
    QUrlQuery query(callback);
    query.removeAllQueryItems(QStringLiteral("rotating_token_nonce"));
    query.addQueryItem(QStringLiteral("rotating_token_nonce"), QStringLiteral("nonce_sia_99"));
    foreign.setQuery(query);
    for (const QUrl& url : {foreign, callback}) {
        entry::SingleInstance later(services.bundleIdentifier());
        EXPECT_FALSE(later.claim({url.toString()}));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return application.gate().state() == SignInGate::State::signedIn; }, 20'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIn.isReady(); }, 20'000));
    ASSERT_TRUE(application.authClient().user());
    EXPECT_EQ(application.authClient().user()->primaryEmailAddress, QStringLiteral("ada@example.com"));
    EXPECT_EQ(opened.size(), 1);
}

}  // namespace
}  // namespace velmo::local_studio
