// Adding the built-in test authority to this process's trust, and the server side of the built-in
// certificate.

#include "fakes/gateway/TestCertificates.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace velmo::gateway::fake {

void trustTestCertificateAuthority() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(kCertificateAuthorityPem, QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QSslConfiguration testServerConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(QByteArray(kServerCertificatePem), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(QByteArray(kServerKeyPem), QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace velmo::gateway::fake
