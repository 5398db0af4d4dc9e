#pragma once

// What the loopback authentication services (the local studio's stand-in and the tests' fake) hand out as
// secrets: random text for client credentials, session tokens that nobody can write down in advance, and the
// publishable key that names them.

#include <QJsonObject>
#include <QString>

namespace velmo::loopback {

// 128 random bits from the system's generator, as hex.
QString randomText();

// A session token: a JWT whose payload names its session and lifetime (plus `extraClaims`) and carries a
// random id. Nothing checks its signature: only the service that issued it reads it.
QString sessionJwt(const QString& sessionId, qint64 issued, qint64 expires, QJsonObject extraClaims = {});

// The publishable key that names a service at 127.0.0.1 on `port`: "pk_test_" and the base64 of
// "127.0.0.1:<port>$", as the application's client decodes its host from it.
QString publishableKeyFor(quint16 port);

}  // namespace velmo::loopback
