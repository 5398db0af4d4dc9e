// The identity the fake servers present (the built-in test certificate or one the process chose) and the
// client's trust in it.

#include "fakes/gateway/TestCertificates.h"

#include <QSslSocket>

#include <optional>
#include <utility>

namespace velmo::gateway::fake {
namespace {

std::optional<ServerIdentity>& chosenIdentity() {
    static std::optional<ServerIdentity> identity;
    return identity;
}

ServerIdentity builtInIdentity() {
    return {QSslCertificate(QByteArray(kServerCertificatePem), QSsl::Pem),
            QSslKey(QByteArray(kServerKeyPem), QSsl::Rsa, QSsl::Pem)};
}

void trust(const QList<QSslCertificate>& certificates) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

}  // namespace

void serveAs(ServerIdentity identity) {
    trust({identity.certificate});
    chosenIdentity() = std::move(identity);
}

void trustServedCertificate() {
    static bool trustsTestAuthority = false;
    if (chosenIdentity() || trustsTestAuthority) {
        return;
    }
    trustsTestAuthority = true;
    trust(QSslCertificate::fromData(kCertificateAuthorityPem, QSsl::Pem));
}

QSslConfiguration serverConfiguration() {
    const ServerIdentity presented = chosenIdentity() ? *chosenIdentity() : builtInIdentity();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(presented.certificate);
    configuration.setPrivateKey(presented.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace velmo::gateway::fake
