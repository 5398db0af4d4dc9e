#pragma once

// Enumerations that carry a text raw value: the text they are written as on the wire and in keyed JSON forms.
// Each enumeration declares one table of {case, raw value} in declaration order; the conversions, the list of
// all cases, JSON single-value forms and hashing are derived from it.

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmo::model {

template <typename E>
struct RawValueTable;  // specialised per enumeration: static constexpr std::array<std::pair<E, const char*>,
                       // N> cases

template <typename E>
concept RawValueEnum = std::is_enum_v<E> && requires {
    RawValueTable<E>::cases;
};

template <RawValueEnum E>
QString rawValue(E value) {
    for (const auto& [candidate, text] : RawValueTable<E>::cases) {
        if (candidate == value) {
            return QString::fromUtf8(text);
        }
    }
    return {};
}

// Exactly the raw value: case-sensitive, nothing trimmed.
template <RawValueEnum E>
std::optional<E> fromRawValue(const QString& text) {
    for (const auto& [candidate, raw] : RawValueTable<E>::cases) {
        if (text == QString::fromUtf8(raw)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <RawValueEnum E>
QList<E> allCases() {
    QList<E> cases;
    cases.reserve(static_cast<qsizetype>(RawValueTable<E>::cases.size()));
    for (const auto& entry : RawValueTable<E>::cases) {
        cases.append(entry.first);
    }
    return cases;
}

// Single-value JSON form: the raw value as a string.
template <RawValueEnum E>
QJsonValue toJson(E value) {
    return QJsonValue(rawValue(value));
}

template <RawValueEnum E>
std::optional<E> fromJson(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return fromRawValue<E>(value.toString());
}

template <RawValueEnum E>
size_t qHash(E value, size_t seed = 0) noexcept {
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}

}  // namespace velmo::model
