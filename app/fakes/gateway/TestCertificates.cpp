// Reading the test certificates from beside the fakes and adding their authority to this process's trust.

#include "fakes/gateway/TestCertificates.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace velmo::gateway::fake {

QString fixturePath(const QString& name) {
    return QStringLiteral(VELMO_APP_FAKES_DIR "/gateway/certificates/") + name;
}

QByteArray readFixture(const QString& name) {
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing test fixture %s", qPrintable(name));
    }
    return file.readAll();
}

void trustTestCertificateAuthority() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(
        QSslCertificate::fromData(readFixture(QStringLiteral("ca.pem")), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QSslConfiguration testServerConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFixture(QStringLiteral("server.pem")), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(readFixture(QStringLiteral("server.key")), QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace velmo::gateway::fake
