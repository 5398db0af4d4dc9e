#pragma once

// Small typed readers over QJsonValue: each gives a value only when the JSON holds exactly that kind, so
// callers decide what a missing or mistyped member means instead of getting Qt's silent defaults.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmo::platform {

namespace json {

inline std::optional<QString> string(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

inline std::optional<double> number(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toDouble();
}

// A number with an integral value that fits in 64 bits.
inline std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // toInteger answers its default for a fraction or an out-of-range value; two defaults tell that apart.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    if (first != second) {
        return std::nullopt;
    }
    return first;
}

inline std::optional<bool> boolean(const QJsonValue& value) {
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

}  // namespace json

}  // namespace velmo::platform
