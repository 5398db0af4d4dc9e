#pragma once

// A range of a clip as fractions 0…1 of its length: the loop region, or a highlighted section.

#include <QJsonObject>

#include <optional>

namespace velmo::model {

struct Trim {
    double start = 0.0;
    double end = 1.0;

    // Keyed form: "start", "end", both required.
    QJsonObject toJson() const;
    static std::optional<Trim> fromJson(const QJsonObject& object);

    friend bool operator==(const Trim&, const Trim&) = default;
};

}  // namespace velmo::model
