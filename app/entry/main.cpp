// The process entry: one main window per user (a later launch brings it forward and hands over its URLs), the
// application object's start-up, and the event loop.

#include "auth/ClerkFrontendClient.h"
#include "entry/KorvandelApplication.h"
#include "entry/MainWindow.h"
#include "entry/SignInGate.h"
#include "entry/SignedInStudio.h"
#include "entry/SingleInstance.h"
#include "entry/StartupConfiguration.h"
#include "platform/BundleSettings.h"

#include <QApplication>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace {

// Hands each URL to the gate, which passes it to the authentication client in every state; the client
// completes the sign-in flows it started and ignores everything else.
void handOver(velmo::entry::SignInGate& gate, const QStringList& urls) {
    for (const QString& url : urls) {
        gate.openURL(QUrl(url));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvandel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvandel"));
    const QStringList urls = QApplication::arguments().mid(1);

    // A later launch only hands its URLs to the running one: it starts nothing of its own, not even telemetry
    // or a request to the authentication service. Without a bundle identifier there is nobody to hand over
    // to, and the start-up below stops on it.
    const auto bundleIdentifier = velmo::entry::checkBundleIdentifier(
        velmo::platform::bundleSetting(QStringLiteral("CFBundleIdentifier")));
    velmo::entry::SingleInstance instance(bundleIdentifier ? bundleIdentifier.value() : QString());
    if (bundleIdentifier && !instance.claim(urls)) {
        return 0;
    }

    velmo::auth::ClerkFrontendClient authClient;
    velmo::entry::KorvandelApplication korvandel(authClient);
    velmo::entry::MainWindow window;
    auto* gate = new velmo::entry::SignInGate(&authClient, [](velmo::auth::AuthClient* client) {
        return new velmo::entry::SignedInStudio(client);
    });
    window.setContent(gate);
    QObject::connect(&instance, &velmo::entry::SingleInstance::activationRequested, &window,
                     [&window, gate](const QStringList& handed) {
                         window.bringForward();
                         handOver(*gate, handed);
                     });
    window.show();
    handOver(*gate, urls);
    korvandel.sendPendingCrashReports();
    return application.exec();
}
