/*
 * Runs the start-up steps inside the constructor and keeps what later calls need. Whether
 * telemetry is on is held in crashReports_ alone: configureTelemetry() fills it, and
 * sendPendingCrashReports() and telemetryStarted() go by it.
 */
#include "entry/KorvandelApplication.h"

#include "platform/BundleSettings.h"
#include "telemetry/CrashSpool.h"
#include "telemetry/TelemetryStartRules.h"

namespace velmo::entry {

KorvandelApplication::KorvandelApplication(auth::AuthClient& authClient) {
    // Comes before telemetry, so a stop over the sign-in mode happens with no crash handler
    // installed.
    authMode_ = resolveNativeAuthMode();
    configureTelemetry();
    const QString key = readPublishableKey();
    bundleIdentifier_ = readBundleIdentifier();
    authClient.configure(key, authenticationOptions(bundleIdentifier_));
}

void KorvandelApplication::configureTelemetry() {
    const auto token =
        telemetry::telemetryClientToken(platform::bundleSetting(QStringLiteral("DatadogClientToken")));
    if (!token) {
        return;
    }
    const telemetry::CrashSpool spool(telemetry::CrashSpool::defaultFolder());
    // Without a handler crashReports_ stays empty, so records left by earlier runs are not sent
    // either. Neither this nor a missing token stops the start-up.
    if (!spool.installCrashHandler(applicationVersion())) {
        return;
    }
    // This platform has no store receipt, so the environment is always the production one.
    crashReports_ = telemetry::CrashReportDelivery{telemetry::defaultLogsIntakeURL(), *token,
                                                   telemetry::telemetryEnvironmentName(std::nullopt),
                                                   applicationVersion()};
}

void KorvandelApplication::sendPendingCrashReports() {
    if (crashReports_) {
        telemetry::sendPendingCrashReports(&telemetryNetwork_,
                                           telemetry::CrashSpool(telemetry::CrashSpool::defaultFolder()),
                                           *crashReports_);
    }
}

}  // namespace velmo::entry
