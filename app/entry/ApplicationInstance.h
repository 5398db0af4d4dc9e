#pragma once

// One run of the application in this process: the start-up sequence, the authentication client it configures,
// and the main window with the sign-in gate, which builds the studio for a signed-in user. `main()` and the
// local launcher (which first puts loopback stand-ins of the services in place) both run it through
// `runKorvandel`; the end-to-end test builds one directly so it can reach the window.
//
// Members are declared so that the window, and with it the studio, goes before the client it uses.
//
// Thread: the GUI thread.

#include "auth/ClerkFrontendClient.h"
#include "entry/KorvandelApplication.h"
#include "entry/MainWindow.h"
#include "views/auth/OfferedSignIn.h"

#include <QStringList>

namespace velmo::entry {

class SignInGate;

class ApplicationInstance {
public:
    // Runs the start-up sequence against the bundle settings (a setting that cannot work is a fatal stop) and
    // builds the window with its gate, not yet shown. `offered` is a way in that the sign-in view offers
    // besides the service's own; none when its `start` is empty.
    explicit ApplicationInstance(views::auth::OfferedSignIn offered = {});

    ApplicationInstance(const ApplicationInstance&) = delete;
    ApplicationInstance& operator=(const ApplicationInstance&) = delete;

    // Shows the window, hands the URLs to the gate and sends the crash records of earlier runs.
    void show(const QStringList& urls);
    // A later launch asked for the window: brings it forward and hands the URLs over.
    void activate(const QStringList& urls);

    MainWindow& window() { return window_; }
    SignInGate& gate() { return *gate_; }
    auth::ClerkFrontendClient& authClient() { return authClient_; }

private:
    void handOver(const QStringList& urls);

    auth::ClerkFrontendClient authClient_;
    KorvandelApplication startup_;
    MainWindow window_;
    SignInGate* gate_;
};

// The whole process after the QApplication exists. It reads the bundle settings once (a file that cannot be
// read is a fatal stop naming the cause). A later launch only hands its URLs to the running one (it starts
// nothing of its own, not even telemetry or a request to the authentication service) and returns 0; the first
// runs the application until its window closes and returns the event loop's status. When later launches
// cannot reach it, one line on standard error says why, and it runs all the same. `offered` is passed to the
// application as above.
int runKorvandel(const QStringList& urls, views::auth::OfferedSignIn offered = {});

// Hands the URLs (none: only the window is asked for) to the application this user already runs with
// `bundleIdentifier`, and answers whether one took them; it starts nothing and listens for nobody. So a
// launcher that has to prepare something first (the local studio's stand-ins) learns before it does that
// the running one will take over.
bool handOverToRunningApplication(const QString& bundleIdentifier, const QStringList& urls);

// Whether this user already runs the application with `bundleIdentifier`; the running one is asked nothing
// and does nothing.
bool applicationIsRunning(const QString& bundleIdentifier);

}  // namespace velmo::entry
