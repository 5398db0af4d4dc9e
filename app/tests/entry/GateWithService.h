#pragma once

// One sign-in gate over the real authentication client and the fake service, as a user meets them: the
// tests of the sign-in flows drive it through its views.
//
// Thread: GUI.

#include "auth/AuthTestSupport.h"
#include "support/screens/ScreenTestSupport.h"

#include "auth/CredentialStore.h"
#include "entry/SignInGate.h"
#include "views/auth/AuthFlowView.h"
#include "views/auth/AuthGateView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QUuid>

namespace velmo::entry::test {

using auth::fake::AuthService;
using gateway::fake::Response;
using views::auth::AuthFlowView;

inline const QString kAda = QStringLiteral("ada@example.com");
inline const QString kPassword = QStringLiteral("correct horse");
inline const QString kEnded = QStringLiteral("Your session has ended. Sign in again.");

// One gate over one client and one service, with a stored sign-in of its own: screen tests keep the data
// folder in Qt's test location, which every test process shares, so each setup stores under its own name.
class GateWithService {
public:
    explicit GateWithService(auth::MonotonicClock clock = &std::chrono::steady_clock::now)
        : options_(optionsOfItsOwn()),
          client_(std::make_unique<auth::ClerkFrontendClient>(std::move(clock),
                                                              std::chrono::milliseconds(3000))) {
        service.addAccount(kAda, kPassword);
        service.clientTrust = false;
    }
    ~GateWithService() {
        gate_.reset();
        client_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir(QFileInfo(store().folderPath()).path()).removeRecursively();
    }

    auth::CredentialStore store() const { return auth::CredentialStore(options_.credentialServiceName); }
    std::optional<QByteArray> storedCredential() const { return store().read(); }

    // Stores a sign-in of Ada's as an earlier run of the application would have.
    void storeSignIn() {
        auth::ClerkFrontendClient earlier;
        earlier.configure(service.publishableKey(), options_);
        ASSERT_TRUE(QTest::qWaitFor([&] { return earlier.isLoaded(); }, 20'000));
        auto signIn = earlier.signInWithPassword(kAda, kPassword);
        ASSERT_TRUE(auth::fake::finish(signIn).hasValue());
    }
    // Starts the client and the gate (which retries quietly only after an hour), and waits for the restore.
    void start() {
        client_->setBrowserOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        client_->configure(service.publishableKey(), options_);
        gate_ = std::make_unique<SignInGate>(
            client_.get(), [](auth::AuthClient*) { return new QLabel(QStringLiteral("studio")); }, nullptr,
            [](int) { return std::chrono::milliseconds(3'600'000); });
        gate_->resize(SignInGate::minimumContentSize);
        velmo::test::screens::showWindow(*gate_);
        QApplication::setActiveWindow(gate_.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return client_->isLoaded(); }, 20'000));
    }
    SignInGate& gate() { return *gate_; }
    auth::ClerkFrontendClient& client() { return *client_; }
    AuthFlowView& flow() { return *gate_->authGateView()->flow(); }
    QString title() { return flow().currentPage() ? flow().currentPage()->title() : QString(); }
    bool waitFor(SignInGate::State state) {
        return QTest::qWaitFor([&] { return gate_->state() == state; }, 20'000);
    }
    bool waitForTitle(const QString& text) {
        return QTest::qWaitFor(
            [&] { return flow().currentPage() && title() == text && !flow().currentPage()->isBusy(); },
            20'000);
    }
    // Types into the current step's fields in order, then presses Return.
    void answer(const QStringList& texts) {
        const QList<QLineEdit*> fields = flow().currentPage()->fields();
        for (qsizetype index = 0; index < texts.size(); ++index) {
            fields[index]->setFocus();
            QTest::keyClicks(fields[index], texts[index]);
        }
        QTest::keyClick(fields.isEmpty() ? static_cast<QWidget*>(flow().currentPage()) : fields.last(),
                        Qt::Key_Return);
    }
    void signInThroughTheViews() {
        ASSERT_TRUE(waitFor(SignInGate::State::signedOut));
        answer({kAda, kPassword});
        ASSERT_TRUE(waitFor(SignInGate::State::signedIn)) << flow().errorText().toStdString();
    }

    AuthService service;
    QList<QUrl> opened;

private:
    static auth::AuthOptions optionsOfItsOwn() {
        auth::AuthOptions options = auth::fake::testAuthOptions();
        options.credentialServiceName +=
            QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return options;
    }

    auth::AuthOptions options_;
    std::unique_ptr<auth::ClerkFrontendClient> client_;
    std::unique_ptr<SignInGate> gate_;
};

}  // namespace velmo::entry::test
