#include "entry/ApplicationInstance.h"

#include "entry/FatalStop.h"
#include "entry/SignInGate.h"
#include "entry/SignedInStudio.h"
#include "entry/SingleInstance.h"
#include "entry/StartupConfiguration.h"
#include "platform/BundleSettings.h"
#include "platform/PrivateTemporaryFolder.h"
#include "views/kit/StudioToolTips.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>

namespace velmo::entry {

ApplicationInstance::ApplicationInstance(views::auth::OfferedSignIn offered)
    : startup_(authClient_),
      gate_(
          new SignInGate(&authClient_, [](auth::AuthClient* client) { return new SignedInStudio(client); })) {
    gate_->offerSignIn(std::move(offered));
    window_.setContent(gate_);
}

void ApplicationInstance::show(const QStringList& urls) {
    window_.show();
    handOver(urls);
    startup_.sendPendingCrashReports();
}

void ApplicationInstance::activate(const QStringList& urls) {
    window_.bringForward();
    handOver(urls);
}

// Hands each URL to the gate, which passes it to the authentication client in every state; the client
// completes the sign-in flows it started and ignores everything else.
void ApplicationInstance::handOver(const QStringList& urls) {
    for (const QString& url : urls) {
        gate_->openURL(QUrl(url));
    }
}

bool handOverToRunningApplication(const QString& bundleIdentifier, const QStringList& urls) {
    return SingleInstance(bundleIdentifier).handOver(urls);
}

bool applicationIsRunning(const QString& bundleIdentifier) {
    return SingleInstance(bundleIdentifier).isAnswered();
}

int runKorvandel(const QStringList& urls, views::auth::OfferedSignIn offered) {
    // Read once, here: the running application keeps this configuration whatever happens to the file.
    if (const auto loaded = platform::loadBundleSettings(); !loaded) {
        fatalStop(loaded.error());
    }
    // Without a bundle identifier there is nobody to hand over to, and the start-up stops on it.
    const auto bundleIdentifier =
        checkBundleIdentifier(platform::bundleSetting(QStringLiteral("CFBundleIdentifier")));
    SingleInstance instance(bundleIdentifier ? bundleIdentifier.value() : QString());
    if (bundleIdentifier) {
        if (!instance.claim(urls)) {
            return 0;
        }
        if (!instance.unreachableReason().isEmpty()) {
            std::fprintf(stderr, "Korvandel: a later launch cannot hand over to this one: %s.\n",
                         qUtf8Printable(instance.unreachableReason()));
        }
    }
    // Only the first process of the user gets here; the clip files a crashed or killed run left go now.
    platform::removeLeftoverTemporaryFiles();
    // Every tooltip is the studio's own, whichever program runs the application: it draws its text as plain
    // text, where the platform's tooltip would render a server's or a user's words as markup.
    views::kit::installStudioToolTips(*qApp);
    ApplicationInstance application(std::move(offered));
    QObject::connect(&instance, &SingleInstance::activationRequested, &application.window(),
                     [&application](const QStringList& handed) { application.activate(handed); });
    application.show(urls);
    return QApplication::exec();
}

}  // namespace velmo::entry
