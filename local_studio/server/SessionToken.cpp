/*
 * Builds random text, session tokens and publishable keys as plain strings and keeps no state
 * between calls. Each token takes a fresh id from the random text, so two tokens for the same
 * session and the same times still differ.
 */
#include "local_studio/server/SessionToken.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <array>

namespace velmo::loopback {

QString randomText() {
    std::array<quint32, 4> words{};
    // Four 32-bit words give 16 bytes, so 32 hex digits.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex());
}

QString sessionJwt(const QString& sessionId, qint64 issued, qint64 expires, QJsonObject extraClaims) {
    const auto part = [](const QJsonObject& object) {
        return QString::fromLatin1(
            QJsonDocument(object)
                .toJson(QJsonDocument::Compact)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // Inserted after the caller's claims, so these four replace an extra claim of the same name.
    extraClaims.insert(QStringLiteral("sid"), sessionId);
    extraClaims.insert(QStringLiteral("iat"), issued);
    extraClaims.insert(QStringLiteral("exp"), expires);
    extraClaims.insert(QStringLiteral("jti"), randomText());
    return part(QJsonObject{{QStringLiteral("alg"), QStringLiteral("RS256")}}) + QLatin1Char('.') +
           part(extraClaims) + QStringLiteral(".signature");
}

QString publishableKeyFor(quint16 port) {
    return QStringLiteral("pk_test_") +
           QString::fromLatin1(QByteArray("127.0.0.1:" + QByteArray::number(port) + "$").toBase64());
}

}  // namespace velmo::loopback
