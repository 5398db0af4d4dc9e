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
    const auto& chosen = chosenIdentity();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(chosen ? chosen->certificate
                                             : QSslCertificate(QByteArray(kServerCertificatePem), QSsl::Pem));
    configuration.setPrivateKey(chosen ? chosen->key
                                       : QSslKey(QByteArray(kServerKeyPem), QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace velmo::gateway::fake
