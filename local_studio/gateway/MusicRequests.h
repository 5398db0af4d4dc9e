#pragma once

// What a generation request's JSON asks the local music for: the clip request from its prompt, genre, music
// context and seed, and the ranges and strengths of the edit requests. Each reader answers the value or the
// sentence that tells the client what is wrong with its request.
//
// Thread: any.

#include "local_studio/music/ClipMaking.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace velmo::local_studio {

template <typename T>
using Read = std::variant<T, QString>;

// The prompt, genre and "musicContext" of a body, with its "seed" when it has one and `fallbackSeed`
// otherwise. Refused: a missing or unplayable music context.
Read<music::ClipRequest> clipRequestOf(const QJsonObject& body, std::uint32_t fallbackSeed);

struct SecondsRange {
    double start = 0;
    double end = 0;
};
// The {"start", "end"} object under `key`, in seconds: finite, start ≥ 0 and end > start.
Read<SecondsRange> rangeOf(const QJsonObject& body, const QString& key);

// The "transformStrength" of a transform request, brought into 0…1.
Read<double> transformStrengthOf(const QJsonObject& body);
// The strength a music-edit request's "conditionStrength" word stands for.
Read<double> conditionStrengthOf(const QJsonObject& body);

// The music context of a request, stored with the clip made from it.
QJsonObject musicContextOf(const QJsonObject& body);

}  // namespace velmo::local_studio
