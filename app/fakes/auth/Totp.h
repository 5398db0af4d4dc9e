#pragma once

// One-time codes of an authenticator app (RFC 6238: HMAC-SHA1 over 30-second steps, six digits), so tests and
// the fake authentication service agree on the code a given moment has.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QString>

namespace velmo::auth::fake {

inline QString totpCode(const QByteArray& secret, qint64 unixSeconds) {
    quint64 counter = static_cast<quint64>(unixSeconds / 30);
    QByteArray message(8, '\0');
    for (int index = 7; index >= 0; --index) {
        message[index] = static_cast<char>(counter & 0xff);
        counter >>= 8;
    }
    const QByteArray digest = QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha1);
    const int offset = digest[19] & 0x0f;
    const quint32 binary = (quint32(digest[offset] & 0x7f) << 24) |
                           (quint32(quint8(digest[offset + 1])) << 16) |
                           (quint32(quint8(digest[offset + 2])) << 8) | quint32(quint8(digest[offset + 3]));
    return QStringLiteral("%1").arg(binary % 1'000'000, 6, 10, QLatin1Char('0'));
}

inline QString currentTotpCode(const QByteArray& secret) {
    return totpCode(secret, QDateTime::currentSecsSinceEpoch());
}

}  // namespace velmo::auth::fake
