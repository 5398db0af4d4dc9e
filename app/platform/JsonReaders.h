#pragma once

// Small typed readers over QJsonValue: each gives a value only when the JSON holds exactly that kind, so
// callers decide what a missing or mistyped member means instead of getting Qt's silent defaults.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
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

// The gateway's lenient number: a JSON number, whatever its form, or a Boolean counted as 1 or 0.
inline std::optional<double> numeric(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return std::nullopt;
}

// The integer value of a numeric() value, its fraction dropped toward zero; saturating beyond 64 bits.
inline std::optional<qint64> truncatedInteger(const QJsonValue& value) {
    if (const auto exact = integer(value)) {
        return exact;
    }
    const auto number = numeric(value);
    if (!number) {
        return std::nullopt;
    }
    const double truncated = std::trunc(*number);
    if (truncated >= 9223372036854775807.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (truncated <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(truncated);
}

inline std::optional<bool> boolean(const QJsonValue& value) {
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

}  // namespace json

}  // namespace velmo::platform
