// The test identity the fake servers present and the test process's trust in it.

#include "fakes/gateway/TestCertificates.h"

#include <QSslConfiguration>

#include <mutex>

namespace velmo::gateway::fake {
namespace {

void trustTestAuthority() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(kCertificateAuthorityPem, QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

}  // namespace

loopback::ServerIdentity trustedTestIdentity() {
    static std::once_flag trusted;
    std::call_once(trusted, trustTestAuthority);
    return {QSslCertificate(QByteArray(kServerCertificatePem), QSsl::Pem),
            QSslKey(QByteArray(kServerKeyPem), QSsl::Rsa, QSsl::Pem)};
}

}  // namespace velmo::gateway::fake
