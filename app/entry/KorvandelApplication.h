#pragma once

// The application object: the start-up sequence, run once before any window exists, in this order:
//   1. the sign-in mode ("NativeAuthMode" must be "required");
//   2. telemetry: with a usable "DatadogClientToken" the crash handler is installed, and the crash records of
//      earlier runs are sent once the window is up (`sendPendingCrashReports`); without one nothing is sent;
//   3. the publishable key ("ClerkPublishableKey");
//   4. the authentication options, from the bundle identifier ("CFBundleIdentifier");
//   5. the authentication client, configured once with both.
// A setting that cannot work is a fatal stop at its step, so nothing of the later steps has run.
//
// Thread: the GUI thread.

#include "auth/AuthClient.h"
#include "entry/StartupConfiguration.h"
#include "telemetry/CrashReportSender.h"

#include <QNetworkAccessManager>

#include <optional>

namespace velmo::entry {

class KorvandelApplication {
public:
    // Runs the start-up sequence against the bundle settings; `authClient` is the shared client, which must
    // outlive this object.
    explicit KorvandelApplication(auth::AuthClient& authClient);

    NativeAuthMode authMode() const { return authMode_; }
    const QString& bundleIdentifier() const { return bundleIdentifier_; }
    bool telemetryStarted() const { return crashReports_.has_value(); }

    // Sends the waiting crash records when telemetry is on; does nothing otherwise.
    void sendPendingCrashReports();

private:
    void configureTelemetry();

    NativeAuthMode authMode_ = NativeAuthMode::required;
    QString bundleIdentifier_;
    std::optional<telemetry::CrashReportDelivery> crashReports_;
    QNetworkAccessManager telemetryNetwork_;
};

}  // namespace velmo::entry
