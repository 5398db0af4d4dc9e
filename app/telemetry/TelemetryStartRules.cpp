/*
 * Decides from two optional inputs whether telemetry has a token to start with and which
 * environment name it reports, without keeping state.
 */
#include "telemetry/TelemetryStartRules.h"

#include <QFileInfo>

namespace velmo::telemetry {

std::optional<QString> telemetryClientToken(const std::optional<QJsonValue>& setting) {
    if (!setting || !setting->isString()) {
        return std::nullopt;
    }
    const QString token = setting->toString();
    if (token.isEmpty() || token.startsWith(QStringLiteral("$("))) {
        return std::nullopt;
    }
    return token;
}

QString telemetryEnvironmentName(const std::optional<QString>& storeReceiptPath) {
    // QFileInfo just takes the last part of the path here, so the receipt need not exist; the
    // comparison is case-sensitive.
    if (storeReceiptPath && QFileInfo(*storeReceiptPath).fileName() == QStringLiteral("sandboxReceipt")) {
        return QStringLiteral("dev");
    }
    return QStringLiteral("prod");
}

}  // namespace velmo::telemetry
