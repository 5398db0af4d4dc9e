#include "platform/BundleSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmo::platform {

std::optional<QJsonValue> bundleSetting(const QString& key) {
    QString path = qEnvironmentVariable("VELMO_INFO_JSON");
    if (path.isEmpty()) {
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/Info.json");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject settings = document.object();
    const auto found = settings.constFind(key);
    if (found == settings.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace velmo::platform
