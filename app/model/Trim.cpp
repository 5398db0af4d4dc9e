/*
 * Converts a trim to and from a JSON object. Reading yields none when either number is unreadable,
 * rather than falling back to the defaults 0 and 1.
 */
#include "model/Trim.h"

#include "platform/JsonReaders.h"

namespace velmo::model {

QJsonObject Trim::toJson() const {
    return QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

std::optional<Trim> Trim::fromJson(const QJsonObject& object) {
    const auto start = platform::json::number(object.value(QStringLiteral("start")));
    const auto end = platform::json::number(object.value(QStringLiteral("end")));
    if (!start || !end) {
        return std::nullopt;
    }
    return Trim{*start, *end};
}

}  // namespace velmo::model
