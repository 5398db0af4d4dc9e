/*
 * Turns a publishable key into the https address of its instance. The prefix is checked first,
 * then the rest is decoded, stripped of its end mark and matched against a strict host pattern
 * before a URL is built; failing at one of these steps gives none.
 */
#include "auth/PublishableKey.h"

#include <QByteArray>
#include <QRegularExpression>

namespace velmo::auth {

namespace {

const QString testPrefix = QStringLiteral("pk_test_");
const QString livePrefix = QStringLiteral("pk_live_");

}  // namespace

bool hasPublishableKeyPrefix(const QString& key) {
    const QString trimmed = key.trimmed();
    return trimmed.startsWith(testPrefix) || trimmed.startsWith(livePrefix);
}

std::optional<QUrl> frontendApiURL(const QString& publishableKey) {
    if (!hasPublishableKeyPrefix(publishableKey)) {
        return std::nullopt;
    }
    // One size serves both prefixes, since each is eight characters long.
    const QString encoded = publishableKey.trimmed().mid(testPrefix.size());
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.endsWith('$')) {
        return std::nullopt;
    }
    const QString host = QString::fromLatin1(decoded.decoded.chopped(1));
    // Only a host and a port: no scheme, user, path or query can ride in on a key.
    static const QRegularExpression hostAndPort(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    if (!hostAndPort.match(host).hasMatch()) {
        return std::nullopt;
    }
    QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode);
    // The pattern lets through five-digit ports such as 99999; QUrl finds those out of range and
    // the URL invalid.
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace velmo::auth
